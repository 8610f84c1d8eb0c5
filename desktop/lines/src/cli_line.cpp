/*
 * Splits a command line in one pass over its code points, keeping only the current word and
 * whether a quote is open, and folds an answer onto one line.
 */
#include "desktop_lines/cli_line.hpp"

#include <utility>

#include "logging/log.hpp"
#include "text/text.hpp"

namespace desktop_lines {
namespace {

using logging::Level;

// The CLI server's own target: the warnings are the server's.
constexpr std::string_view kCliServerLog = "vadu_studio_lib::cli_server";

}  // namespace

std::optional<std::vector<std::string>> split_arguments(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (const char32_t c : text::utf8_to_code_points(line)) {
        if (quoted) {
            if (c == U'"') {
                // Pushed even when empty, which is how "" gives an empty word. The word then
                // starts afresh, so "a"b gives the two words a and b, while a"b is refused below.
                words.push_back(std::exchange(word, {}));
                quoted = false;
            } else {
                text::append_utf8(word, c);
            }
        } else if (c == U'"') {
            if (!word.empty()) {
                logging::log(Level::Warn, kCliServerLog, "Got \" during parsing of argument");
                return std::nullopt;
            }
            quoted = true;
        } else if (text::is_unicode_white_space(c)) {
            // The check keeps runs of white space, and white space after a closing quote, from
            // adding empty words.
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            text::append_utf8(word, c);
        }
    }
    if (quoted) {
        logging::log(Level::Warn, kCliServerLog, "Missing end quote in argument");
        return std::nullopt;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string cli_answer_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    // Going byte by byte is enough, since 0x0A never occurs inside a multi-byte UTF-8 character.
    for (const char c : text) {
        if (c == '\n') line += "\xE2\x90\x8A";  // U+240A SYMBOL FOR LINE FEED
        else line += c;
    }
    line += '\n';
    return line;
}

}  // namespace desktop_lines
