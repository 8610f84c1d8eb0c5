#pragma once
// A small command-line engine over a declarative table: argument and command records, a
// matcher that reads a word list against them, the matches that the records are read back
// from, and the renderer of help, usage, version and error texts.
//
// Hand-written because the grammar needs what general parsers do differently: a top level
// whose arguments exclude subcommands, a hidden flag accepted at every level, a "help"
// subcommand, help-when-nothing-given reported as an error, flattened help, requirements on
// argument groups, and exact texts.
//
// Matching, per level, left to right:
// - "--" ends the options; "--name" / "--name=value" are long options, "-x" short ones (only
//   -h, and -V at the top); a value word that begins with "-" is taken as an option, not a value.
// - A positional word is a subcommand name while no positional has been taken at that level
//   and, with `args_conflict_with_subcommands`, no argument either; otherwise it fills the next
//   positional, and a word beyond them is an error.
// - Help and version requests end the scan where they stand; so does the first error.
// - At the end of the deepest level: conflicts, then missing required arguments (all at once),
//   then requirements.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop_cli/cli.hpp"
#include "errors/fatal.hpp"
#include "errors/result.hpp"

namespace desktop_cli::engine {

// Turns a value's text (valid UTF-8) into the stored value, or gives the reason it is refused.
using ValueParser = std::function<errors::Result<std::any, std::string>(const std::string&)>;

struct Arg {
    enum class Kind : std::uint8_t { Flag, Option, Positional };

    std::string id{};
    Kind kind = Kind::Flag;
    std::string long_name{};   // flags and options, without the leading "--"
    std::string value_name{};  // options and positionals
    std::string help{};
    bool required = false;
    bool multiple = false;  // positionals: any number of values
    bool global = false;    // accepted at every level below as well; its value visible at every level
    bool hidden = false;    // in no help and no usage
    std::vector<std::string> required_unless{};  // required unless one of these is given
    std::vector<std::string> conflicts_with{};   // argument ids; symmetric
    std::vector<std::string> requires_ids{};     // argument or group ids that must be given too
    ValueParser parser{};                        // none: the text itself (std::string)
};

// An argument group: present when at least one member is given.
struct Group {
    std::string id;
    std::vector<std::string> members;
};

class Command {
public:
    std::string name;
    std::string about;
    std::string version;  // set on the top level only: enables -V/--version there
    bool args_conflict_with_subcommands = false;
    bool subcommand_negates_reqs = false;
    bool subcommand_required = false;
    bool help_when_empty = false;  // nothing after the name: the help, as an error
    bool flatten_help = false;
    bool help_flag = true;  // -h/--help at this level
    std::vector<Arg> args;
    std::vector<Group> groups;
    std::vector<Command> subcommands;

    Command() = default;
    explicit Command(std::string n) : name(std::move(n)) {}

    Command& arg(Arg a) {
        args.push_back(std::move(a));
        return *this;
    }
    Command& group(Group g) {
        groups.push_back(std::move(g));
        return *this;
    }
    Command& subcommand(Command c) {
        subcommands.push_back(std::move(c));
        return *this;
    }

    const Arg* find_arg(std::string_view id) const;
    const Command* find_subcommand(std::string_view name) const;
    const Group* find_group(std::string_view id) const;
};

// What the matcher found at one level: the values by argument id, the ids of the arguments
// and groups given on the command line, and the matched subcommand with its own matches.
class Matches {
public:
    // Takes the value of `id` out; nothing when the argument has none. Reading it as another
    // type than its value parser produces stops the program.
    template <class T>
    std::optional<T> remove_one(std::string_view id) {
        auto it = values.find(id);
        if (it == values.end()) return std::nullopt;
        T* v = std::any_cast<T>(&it->second);
        if (!v) errors::fatal("Mismatch between definition and access of `" + std::string(id) + "`");
        std::optional<T> out(std::move(*v));
        values.erase(it);
        return out;
    }

    // True when the argument or group `id` was given at this level.
    bool contains_id(std::string_view id) const { return given.find(id) != given.end(); }

    // Takes the matched subcommand out: its name and its matches.
    std::optional<std::pair<std::string, std::unique_ptr<Matches>>> remove_subcommand() {
        if (!subcommand) return std::nullopt;
        return std::pair{std::move(subcommand_name), std::move(subcommand)};
    }

    std::map<std::string, std::any, std::less<>> values;
    std::set<std::string, std::less<>> given;
    std::string subcommand_name;
    std::unique_ptr<Matches> subcommand;
};

// An error of the matcher or of a reading back, before rendering.
struct Error {
    ParseErrorKind kind = ParseErrorKind::InvalidValue;
    std::string message;             // unused for the display kinds
    std::vector<std::string> level;  // subcommand names from the top to the level it belongs to
    bool usage = true;               // whether the rendered text shows that level's usage
};

// Reads `words` (the command line without the program name) against `root`; `bin` names the
// program in messages.
errors::Result<Matches, Error> parse(const Command& root, std::string_view bin, std::span<const std::string> words);

// The rendered text of an error; `bin` names the program in usage lines.
ParseError render(const Command& root, std::string_view bin, Error error);

// The help of the level that `level` names (the implicit "help" subcommand included), and the
// usage lines alone (one per line, without "Usage: ").
std::string render_help(const Command& root, std::span<const std::string> level, std::string_view bin);
std::string render_usage(const Command& root, std::span<const std::string> level, std::string_view bin);

}  // namespace desktop_cli::engine
