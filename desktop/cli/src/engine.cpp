/*
 * Matches a word list against a tree of Command records, and renders help, usage, version and
 * error text from those same records. parse gives the words to a Scanner, which descends one level
 * for each subcommand by recursion, fills one Matches per level and stops at the first Error.
 * Requests for help or the version travel as errors too, so a caller gets either a finished chain
 * of matches or something to render. An Error holds only a kind, a message and a path of
 * subcommand names; render looks that path up again from the root, so both calls need the same
 * command tree.
 */
#include "engine.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace desktop_cli::engine {

// The result points into `args`, so adding an argument afterwards can leave it dangling; the two
// lookups below work alike on their own vectors. The first entry wins when ids repeat, and null
// means no match.
const Arg* Command::find_arg(std::string_view id) const {
    for (const Arg& a : args)
        if (a.id == id) return &a;
    return nullptr;
}

const Command* Command::find_subcommand(std::string_view n) const {
    for (const Command& c : subcommands)
        if (c.name == n) return &c;
    return nullptr;
}

const Group* Command::find_group(std::string_view id) const {
    for (const Group& g : groups)
        if (g.id == id) return &g;
    return nullptr;
}

namespace {

constexpr std::string_view kUsageIndent = "       ";  // the width of "Usage: "

// The implicit "help" subcommand of every level with subcommands.
const Command& help_command() {
    // Built once on first use and kept until the program ends, so resolve and help_request can
    // hand out its address. It has no subcommands of its own, which is why "help help" resolves
    // while "help help help" is an unrecognized subcommand.
    static const Command help = [] {
        Command c("help");
        c.about = "Print this message or the help of the given subcommand(s)";
        // Without this, option_rows would add a "-h, --help" row; with it the table is empty and
        // the "Options:" heading is left out.
        c.help_flag = false;
        c.arg(Arg{.id = "subcommand",
                  .kind = Arg::Kind::Positional,
                  .value_name = "COMMAND",
                  .help = "Print help for the subcommand(s)",
                  .multiple = true});
        return c;
    }();
    return help;
}

// The text library's UTF-8 check: valid text comes back from the lossy conversion unchanged.
bool valid_utf8(std::string_view s) { return text::is_valid_utf8(s); }

// A word that the matcher takes as an option rather than as a value.
bool looks_like_option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// Used for error messages, usage lines and help tables alike, so a change here shows in all three.
// A repeatable positional takes the "[NAME]..." form before `required` is looked at.
std::string arg_display(const Arg& a) {
    switch (a.kind) {
        case Arg::Kind::Flag:
            return "--" + a.long_name;
        case Arg::Kind::Option:
            return "--" + a.long_name + " <" + a.value_name + ">";
        case Arg::Kind::Positional:
            if (a.multiple) return "[" + a.value_name + "]...";
            return a.required ? "<" + a.value_name + ">" : "[" + a.value_name + "]";
    }
    return {};
}

// The display of an argument or of a group ("<a|b|c>") named by `id` at this level.
std::string id_display(const Command& cmd, std::string_view id) {
    // Arguments are tried before groups, so an argument hides a group with the same id. An id that
    // matches neither is shown as it stands.
    if (const Arg* a = cmd.find_arg(id)) return arg_display(*a);
    if (const Group* g = cmd.find_group(id)) {
        std::string out = "<";
        for (std::size_t i = 0; i < g->members.size(); ++i) {
            if (i) out += '|';
            // Recursion lets a group list another group, giving nested brackets. Groups must not
            // contain themselves, directly or through others, or this would not end.
            out += id_display(cmd, g->members[i]);
        }
        return out + ">";
    }
    return std::string(id);
}

std::string joined_path(std::string_view bin, std::span<const std::string> level) {
    std::string out(bin);
    for (const std::string& n : level) {
        out += ' ';
        out += n;
    }
    return out;
}

// The command that `level` names, or null when a name does not resolve.
const Command* resolve(const Command& root, std::span<const std::string> level) {
    // An empty `level` yields the root itself.
    const Command* cur = &root;
    for (const std::string& n : level) {
        // The implicit "help" stands in only where there are subcommands and none is declared
        // under that name, the same rule that the scanner applies. Paths ending in "help" do
        // arrive here, for instance from "help help" or from an error raised while reading the
        // names after "help".
        if (n == "help" && !cur->subcommands.empty() && !cur->find_subcommand(n)) {
            cur = &help_command();
            continue;
        }
        cur = cur->find_subcommand(n);
        if (!cur) return nullptr;
    }
    return cur;
}

// Holds the state of one parse: the read position and the path are shared by all levels of the
// recursion, while the matches and the positional counter belong to one level. It borrows the
// root, the program name and the words, so these must outlive it, and run is meant for one call
// per object, since nothing resets the position.
class Scanner {
public:
    Scanner(const Command& root, std::string_view bin, std::span<const std::string> words)
        : root_(root), bin_(bin), words_(words) {}

    errors::Result<Matches, Error> run() {
        Matches m;
        std::vector<const Arg*> globals;
        if (auto e = scan(root_, globals, m)) return errors::err(std::move(*e));
        // Runs after the whole chain of matches exists, since a flag given at a deep level must
        // also reach the levels above it.
        propagate_globals(m);
        return m;
    }

private:
    // Copies `path_` as it is at this moment, which decides whose usage is rendered; callers must
    // have the path right before they call this.
    Error fail(ParseErrorKind kind, std::string message, bool usage = true) const {
        return Error{kind, std::move(message), path_, usage};
    }

    Error display(ParseErrorKind kind) const { return Error{kind, {}, path_, false}; }

    static bool given(const Matches& m, std::string_view id) { return m.contains_id(id); }

    // Parses a value with its argument's parser and stores it.
    std::optional<Error> take_value(const Arg& a, const std::string& value, Matches& m) {
        // Positional words and "--name=value" were checked as whole words by scan, but a value in
        // a word of its own comes here straight from the list, so this check can't be dropped.
        if (!valid_utf8(value))
            return fail(ParseErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
        if (a.parser) {
            auto r = a.parser(value);
            if (!r)
                return fail(ParseErrorKind::InvalidValue,
                            "invalid value '" + value + "' for '" + arg_display(a) + "': " + r.error(), false);
            m.values[a.id] = std::move(*r);
        } else {
            // With no parser the stored type is std::string, and remove_one must ask for exactly
            // that type.
            m.values[a.id] = value;
        }
        // Kept apart from `values` because a flag has a value, false, even when it was not given;
        // the rules in validate go by this set.
        m.given.insert(a.id);
        return std::nullopt;
    }

    // `globals` is taken by value, so this level can add its own global arguments for the levels
    // below and leave the caller's list as it was.
    std::optional<Error> scan(const Command& cmd, std::vector<const Arg*> globals, Matches& m) {
        std::vector<const Arg*> named;
        std::vector<const Arg*> positionals;
        for (const Arg& a : cmd.args) {
            (a.kind == Arg::Kind::Positional ? positionals : named).push_back(&a);
            if (a.global) globals.push_back(&a);
        }
        // This level's own globals are already in `named`; only inherited ones are added, and they
        // go at the end, so a local argument wins over an inherited one with the same long name.
        for (const Arg* g : globals)
            if (std::find(named.begin(), named.end(), g) == named.end()) named.push_back(g);
        // Gives each flag a readable false, so a reader can tell "not given" from "not declared"
        // by whether a value is there.
        for (const Arg* a : named)
            if (a->kind == Arg::Kind::Flag) m.values[a->id] = false;

        std::size_t next_positional = 0;
        bool arg_seen = false;  // an argument of this level was recognised
        bool only_positional = false;
        bool any_word = false;

        while (pos_ < words_.size()) {
            const std::string& w = words_[pos_++];
            any_word = true;
            if (!valid_utf8(w))
                return fail(ParseErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
            // Only the first "--" is a separator. In "-- --" the second one is treated as a
            // positional word.
            if (!only_positional && w == "--") {
                only_positional = true;
                continue;
            }
            if (!only_positional && w.starts_with("--")) {
                std::string name = w.substr(2);
                std::optional<std::string> inline_value;
                // Splits at the first '=', so "--name=a=b" gives the name "name" and the value
                // "a=b". "--name=" gives an empty value that still counts as supplied. The value
                // must be copied out before `name` is cut.
                if (auto eq = name.find('='); eq != std::string::npos) {
                    inline_value = name.substr(eq + 1);
                    name.resize(eq);
                }
                // Tested before the declared arguments, so a declared "help" or "version" can be
                // reached only at a level where the built-in one is off.
                const bool is_help = cmd.help_flag && name == "help";
                const bool is_version = !cmd.version.empty() && name == "version";
                if (is_help || is_version) {
                    if (inline_value)
                        return fail(ParseErrorKind::TooManyValues, "unexpected value '" + *inline_value + "' for '--" +
                                                                       name + "' found; no more were expected");
                    return display(is_help ? ParseErrorKind::DisplayHelp : ParseErrorKind::DisplayVersion);
                }
                auto it = std::find_if(named.begin(), named.end(), [&](const Arg* a) { return a->long_name == name; });
                if (it == named.end())
                    return fail(ParseErrorKind::UnknownArgument, "unexpected argument '--" + name + "' found");
                const Arg& a = **it;
                // Looks at this level's matches only: a global flag may be given once before a
                // subcommand name and once more after it.
                if (given(m, a.id))
                    return fail(ParseErrorKind::ArgumentConflict,
                                "the argument '" + arg_display(a) + "' cannot be used multiple times");
                if (a.kind == Arg::Kind::Flag) {
                    if (inline_value)
                        return fail(ParseErrorKind::TooManyValues, "unexpected value '" + *inline_value + "' for '" +
                                                                       arg_display(a) +
                                                                       "' found; no more were expected");
                    m.values[a.id] = true;
                    m.given.insert(a.id);
                    if (a.global) globals_given_.push_back(a.id);
                } else {
                    std::string value;
                    if (inline_value) {
                        value = std::move(*inline_value);
                    } else if (pos_ < words_.size() && !looks_like_option(words_[pos_])) {
                        // A lone "-" is accepted here, because looks_like_option needs at least
                        // two characters. A value such as "-5" is not, and has to be written as
                        // "--name=-5".
                        value = words_[pos_++];
                    } else {
                        return fail(ParseErrorKind::MissingValue,
                                    "a value is required for '" + arg_display(a) + "' but none was supplied");
                    }
                    if (auto e = take_value(a, value, m)) return e;
                }
                arg_seen = true;
                continue;
            }
            if (!only_positional && looks_like_option(w)) {
                // Short options: -h everywhere, -V at the top; the first letter decides.
                const std::u32string letters = text::utf8_to_code_points(std::string_view(w).substr(1));
                // There is at least one letter: looks_like_option requires something after the
                // dash, and the word has passed the UTF-8 check. Working on code points keeps a
                // multi-byte letter whole in the error text. As the first letter decides, "-hx"
                // asks for help just as "-h" does.
                const char32_t c = letters.front();
                if (cmd.help_flag && c == U'h') return display(ParseErrorKind::DisplayHelp);
                if (!cmd.version.empty() && c == U'V') return display(ParseErrorKind::DisplayVersion);
                std::string shown = "-";
                text::append_utf8(shown, c);
                return fail(ParseErrorKind::UnknownArgument, "unexpected argument '" + shown + "' found");
            }
            // A positional word: a subcommand name, a positional value, or an error.
            const bool name_allowed = !only_positional && next_positional == 0 &&
                                      !(cmd.args_conflict_with_subcommands && arg_seen) && !cmd.subcommands.empty();
            // A word that names no subcommand falls through to the positionals, so at a level that
            // has them a mistyped subcommand name is read as a value.
            if (name_allowed) {
                if (const Command* sub = cmd.find_subcommand(w)) {
                    m.subcommand_name = w;
                    m.subcommand = std::make_unique<Matches>();
                    // Pushed before the recursion so that errors below name the inner level, and
                    // popped before validate so that this level's own errors name this one. On
                    // failure it stays pushed, which does no harm because the Error already holds
                    // its copy.
                    path_.push_back(w);
                    // The inner scan reads all the remaining words, so nothing is left for this
                    // level afterwards. Its rules are therefore checked from the deepest level
                    // outwards, and an inner error hides an outer one.
                    if (auto e = scan(*sub, globals, *m.subcommand)) return e;
                    path_.pop_back();
                    return validate(cmd, m, true);
                }
                if (w == "help") return help_request(cmd);
            }
            if (next_positional < positionals.size()) {
                const Arg& p = *positionals[next_positional];
                // A repeatable positional is never stepped past, so it takes the words that follow
                // and later positionals get none.
                if (!p.multiple) ++next_positional;
                if (auto e = take_value(p, w, m)) return e;
                arg_seen = true;
                continue;
            }
            if (!cmd.subcommands.empty()) {
                // With no positionals to fill, the word can only have been meant as a subcommand.
                // Otherwise the positionals are used up, and the message names the ones that were
                // given.
                if (positionals.empty())
                    return fail(ParseErrorKind::InvalidSubcommand, "unrecognized subcommand '" + w + "'");
                std::string used;
                for (const Arg* p : positionals) {
                    if (!given(m, p->id)) continue;
                    // Closes one quote and opens the next; the outer pair comes from the message
                    // below, so two entries read as '[A]' '[B]'.
                    if (!used.empty()) used += "' '";
                    used += arg_display(*p);
                }
                std::string text = "the subcommand '";
                text.append(w).append("' cannot be used with '").append(used).append("'");
                return fail(ParseErrorKind::SubcommandConflict, text);
            }
            return fail(ParseErrorKind::UnknownArgument, "unexpected argument '" + w + "' found");
        }

        if (!cmd.subcommands.empty()) {
            // `any_word` counts words after this level's name, and a bare "--" is enough to set
            // it, so "app --" goes on to the checks below instead of showing help.
            if (cmd.help_when_empty && !any_word)
                return display(ParseErrorKind::DisplayHelpOnMissingArgumentOrSubcommand);
            // Comes before validate, so a missing subcommand is reported ahead of conflicts and
            // missing arguments at this level.
            if (cmd.subcommand_required) {
                std::string names;
                for (const Command& s : cmd.subcommands) names += s.name + ", ";
                names += "help";
                return fail(ParseErrorKind::MissingSubcommand, "'" + joined_path(bin_, path_) +
                                                                   "' requires a subcommand but one was not provided\n"
                                                                   "  [subcommands: " +
                                                                   names + "]");
            }
        }
        return validate(cmd, m, false);
    }

    // "help [NAME]...": the help of the level the names lead to.
    std::optional<Error> help_request(const Command& cmd) {
        // While the names are read the path ends in "help", so a bad word or an option is reported
        // against the help command. `target` is the path without it and grows with each name
        // found.
        path_.push_back("help");
        std::vector<std::string> target(path_.begin(), path_.end() - 1);
        const Command* cur = &cmd;
        while (pos_ < words_.size()) {
            const std::string& w = words_[pos_++];
            if (!valid_utf8(w))
                return fail(ParseErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
            if (looks_like_option(w))
                return fail(ParseErrorKind::UnknownArgument, "unexpected argument '" + w + "' found");
            const Command* sub = cur->find_subcommand(w);
            if (!sub && w == "help" && !cur->subcommands.empty()) sub = &help_command();
            if (!sub) {
                // Blames the deepest level that was found: for "app help a zz" the path becomes
                // "a", and the usage shown is that of "app a".
                path_ = target;
                return fail(ParseErrorKind::InvalidSubcommand, "unrecognized subcommand '" + w + "'");
            }
            target.push_back(w);
            cur = sub;
        }
        path_ = target;
        return display(ParseErrorKind::DisplayHelp);
    }

    // The rules of one level, checked once its words are read.
    std::optional<Error> validate(const Command& cmd, Matches& m, bool has_subcommand) {
        // Must come first, because the checks below ask for group ids through the same `given`
        // set. Groups are marked in declared order, so one that lists another group has to come
        // after it.
        for (const Group& g : cmd.groups)
            if (std::any_of(g.members.begin(), g.members.end(), [&](const std::string& id) { return given(m, id); }))
                m.given.insert(g.id);

        // Visits each pair once in declared order and reports only the first conflict. Either side
        // may declare it.
        for (std::size_t i = 0; i < cmd.args.size(); ++i) {
            const Arg& a = cmd.args[i];
            if (!given(m, a.id)) continue;
            for (std::size_t j = i + 1; j < cmd.args.size(); ++j) {
                const Arg& b = cmd.args[j];
                if (!given(m, b.id)) continue;
                auto declares = [](const Arg& x, const Arg& y) {
                    return std::find(x.conflicts_with.begin(), x.conflicts_with.end(), y.id) != x.conflicts_with.end();
                };
                if (!declares(a, b) && !declares(b, a)) continue;
                // The side that declares the conflict is named first.
                const Arg& first = declares(a, b) ? a : b;
                const Arg& second = &first == &a ? b : a;
                return fail(
                    ParseErrorKind::ArgumentConflict,
                    "the argument '" + arg_display(first) + "' cannot be used with '" + arg_display(second) + "'");
            }
        }

        std::vector<std::string> missing;
        // A subcommand can waive the required arguments only; conflicts above and requirements
        // below are still checked.
        if (!(has_subcommand && cmd.subcommand_negates_reqs)) {
            // Ids already listed as alternatives on an earlier line. If flags a and b are each
            // required unless the other is given, a produces "<--a|--b>" and b is then skipped, so
            // the choice appears once.
            std::set<std::string, std::less<>> shown;
            for (const Arg& a : cmd.args) {
                if (shown.count(a.id) || given(m, a.id)) continue;
                // A non-empty `required_unless` makes an argument required by itself, whatever
                // `required` says.
                if (!a.required && a.required_unless.empty()) continue;
                if (std::any_of(a.required_unless.begin(), a.required_unless.end(),
                                [&](const std::string& id) { return given(m, id); }))
                    continue;
                if (a.required_unless.empty()) {
                    missing.push_back(arg_display(a));
                    continue;
                }
                std::string alt = "<" + arg_display(a);
                for (const std::string& id : a.required_unless) {
                    alt += "|" + id_display(cmd, id);
                    shown.insert(id);
                }
                missing.push_back(alt + ">");
            }
        }
        // Requirements of given arguments are looked at only when nothing is missing outright, so
        // the two kinds never share one message.
        if (missing.empty()) {
            for (const Arg& a : cmd.args) {
                if (!given(m, a.id)) continue;
                for (const std::string& r : a.requires_ids) {
                    if (given(m, r)) continue;
                    std::string d = id_display(cmd, r);
                    // Two arguments that require the same id produce a single line.
                    if (std::find(missing.begin(), missing.end(), d) == missing.end()) missing.push_back(std::move(d));
                }
            }
        }
        if (!missing.empty()) {
            std::string message = "the following required arguments were not provided:";
            for (const std::string& d : missing) message += "\n  " + d;
            return fail(ParseErrorKind::MissingRequiredArgument, std::move(message));
        }
        return std::nullopt;
    }

    // A global flag given at any level counts at every level.
    void propagate_globals(Matches& top) const {
        // Writes values only and leaves `given` alone, so contains_id is still true just at the
        // level where the flag stood.
        for (Matches* x = &top; x; x = x->subcommand.get())
            for (const std::string& id : globals_given_) x->values[id] = true;
    }

    const Command& root_;
    std::string_view bin_;
    std::span<const std::string> words_;
    std::size_t pos_ = 0;
    std::vector<std::string> path_;
    std::vector<std::string> globals_given_;
};

struct Row {
    std::string left;
    std::string right;
};

void append_table(std::string& out, const std::vector<Row>& rows) {
    std::size_t width = 0;
    // The widest left cell sets the column, and the right texts begin two spaces after it. With
    // "-h, --help" (10) and "-V, --version" (13), the first gets 13 - 10 + 2 = 5 spaces.
    for (const Row& r : rows) width = std::max(width, r.left.size());
    for (const Row& r : rows) {
        out += "  ";
        out += r.left;
        // A row without a description gets no padding, which avoids trailing spaces.
        if (!r.right.empty()) {
            out.append(width - r.left.size() + 2, ' ');
            out += r.right;
        }
        out += '\n';
    }
}

std::vector<Row> argument_rows(const Command& cmd) {
    std::vector<Row> rows;
    for (const Arg& a : cmd.args)
        if (a.kind == Arg::Kind::Positional && !a.hidden) rows.push_back({arg_display(a), a.help});
    return rows;
}

std::vector<Row> option_rows(const Command& cmd) {
    std::vector<Row> rows;
    // The four spaces take the place of "-h, ", so long names line up with those of the built-in
    // rows.
    for (const Arg& a : cmd.args)
        if (a.kind != Arg::Kind::Positional && !a.hidden) rows.push_back({"    " + arg_display(a), a.help});
    if (cmd.help_flag) rows.push_back({"-h, --help", "Print help"});
    if (!cmd.version.empty()) rows.push_back({"-V, --version", "Print version"});
    return rows;
}

std::vector<Row> command_rows(const Command& cmd) {
    std::vector<Row> rows;
    for (const Command& s : cmd.subcommands) rows.push_back({s.name, s.about});
    rows.push_back({help_command().name, help_command().about});
    return rows;
}

std::vector<std::string> usage_lines(const Command& cmd, std::span<const std::string> level, std::string_view bin) {
    const std::string prefix = joined_path(bin, level);
    std::string line = prefix;
    // The built-in -h and -V don't count: a level with no visible option of its own shows no
    // "[OPTIONS]".
    if (std::any_of(cmd.args.begin(), cmd.args.end(),
                    [](const Arg& a) { return a.kind != Arg::Kind::Positional && !a.hidden; }))
        line += " [OPTIONS]";
    for (const Arg& a : cmd.args)
        if (a.kind == Arg::Kind::Positional && !a.hidden) line += " " + arg_display(a);
    if (cmd.subcommands.empty()) return {line};
    // Arguments and subcommands exclude each other here, so each form gets its own line, such as
    // "app [OPTIONS] [FILE]" and "app <COMMAND>".
    if (cmd.args_conflict_with_subcommands) return {line, prefix + " <COMMAND>"};
    return {line + (cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]")};
}

std::string usage_block(const Command& cmd, std::span<const std::string> level, std::string_view bin) {
    std::string out = "Usage: ";
    const auto lines = usage_lines(cmd, level, bin);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) {
            out += '\n';
            out += kUsageIndent;
        }
        out += lines[i];
    }
    return out + "\n";
}

// Arguments and options of one level, each section headed, separated by `gap`.
void append_sections(std::string& out, const Command& cmd, std::string_view gap) {
    if (auto rows = argument_rows(cmd); !rows.empty()) {
        out += gap;
        out += "Arguments:\n";
        append_table(out, rows);
    }
    if (auto rows = option_rows(cmd); !rows.empty()) {
        out += gap;
        out += "Options:\n";
        append_table(out, rows);
    }
}

}  // namespace

errors::Result<Matches, Error> parse(const Command& root, std::string_view bin, std::span<const std::string> words) {
    return Scanner(root, bin, words).run();
}

std::string render_usage(const Command& root, std::span<const std::string> level, std::string_view bin) {
    const Command* cmd = resolve(root, level);
    // A path that doesn't resolve gives an empty text, not an error; render_help does the same.
    if (!cmd) return {};
    std::string out;
    for (const std::string& line : usage_lines(*cmd, level, bin)) out += line + "\n";
    return out;
}

std::string render_help(const Command& root, std::span<const std::string> level, std::string_view bin) {
    const Command* cmd = resolve(root, level);
    if (!cmd) return {};
    std::string out;
    if (!cmd->about.empty()) out += cmd->about + "\n\n";
    out += usage_block(*cmd, level, bin);
    if (cmd->flatten_help) {
        append_sections(out, *cmd, "\n");
        std::vector<std::string> sub_level(level.begin(), level.end());
        // Adds one slot for the subcommand's name, overwritten on each pass of the loop below, so
        // the path is always the parent's plus one name.
        sub_level.emplace_back();
        std::vector<const Command*> subs;
        for (const Command& s : cmd->subcommands) subs.push_back(&s);
        subs.push_back(&help_command());
        // Goes one level down only: deeper subcommands show up just as the command placeholder in
        // the usage line.
        for (const Command* s : subs) {
            sub_level.back() = s->name;
            out += "\n" + joined_path(bin, sub_level) + ":\n";
            if (!s->about.empty()) out += s->about + "\n";
            out += usage_block(*s, sub_level, bin);
            append_sections(out, *s, "");
        }
        return out;
    }
    if (!cmd->subcommands.empty()) {
        out += "\nCommands:\n";
        append_table(out, command_rows(*cmd));
    }
    append_sections(out, *cmd, "\n");
    return out;
}

ParseError render(const Command& root, std::string_view bin, Error error) {
    ParseError out;
    out.kind = error.kind;
    switch (error.kind) {
        case ParseErrorKind::DisplayHelp:
        case ParseErrorKind::DisplayHelpOnMissingArgumentOrSubcommand:
            out.text = render_help(root, error.level, bin);
            out.message = out.text;
            return out;
        case ParseErrorKind::DisplayVersion:
            // Takes name and version from the root, whatever level the error carries, and uses the
            // record's name, not `bin`.
            out.text = root.name + " " + root.version + "\n";
            out.message = out.text;
            return out;
        default:
            break;
    }
    out.text = "error: " + error.message + "\n";
    if (error.usage) {
        // The blank lines come from the leading "\n" here and below, as usage_block already ends
        // its last line. An unresolved path just drops the usage part.
        if (const Command* cmd = resolve(root, error.level)) out.text += "\n" + usage_block(*cmd, error.level, bin);
    }
    out.text += "\nFor more information, try '--help'.\n";
    // Moved only now, because the text above is built from it. For real errors `message` is the
    // bare reason, while for help and version it equals the whole text.
    out.message = std::move(error.message);
    return out;
}

}  // namespace desktop_cli::engine
