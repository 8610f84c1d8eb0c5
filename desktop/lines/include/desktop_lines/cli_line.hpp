#pragma once
// The CLI server's lines: a client's command line split into its words, and the answer line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_lines {

// The words of a command line: Unicode White_Space separates them outside double quotes; a
// quote opens only at the start of a word and closes it (an empty pair gives an empty word);
// a backslash is an ordinary character. None, with a warning, for a quote inside a word
// ("Got \" during parsing of argument") or a quote left open ("Missing end quote in argument").
std::optional<std::vector<std::string>> split_arguments(std::string_view line);

// The answer line of `text`: every line feed replaced by U+240A, then one line feed.
std::string cli_answer_line(std::string_view text);

}  // namespace desktop_lines
