/*
 * Turns the locale environment into language tags for a web engine. The variables are tried in a
 * fixed order, a value that is a list is cut into entries, and language_of checks and rewrites
 * each entry. The first variable that yields at least one tag decides the result alone; later ones
 * are not merged in. The environment is reached through the callback passed in.
 */
#include "locale_languages.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace desktop_app::detail {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// One locale name as a language tag; none for a name that is not one.
std::optional<std::string> language_of(std::string_view name) {
    // An absent mark gives npos, so the smaller position is the first mark or else the whole name:
    // "de_DE.ISO-8859-15@euro" is cut to "de_DE".
    name = name.substr(0, std::min(name.find('.'), name.find('@')));
    if (name == "C" || name == "POSIX") return "en-US";
    // A language of 2 to 8 letters, then subtags of 1 to 8 letters or digits.
    std::string tag;
    std::size_t run = 0;
    bool first = true;
    for (const char c : name) {
        if (c == '_' || c == '-') {
            if (run == 0 || (first && run < 2)) return std::nullopt;
            tag += '-';
            run = 0;
            first = false;
            continue;
        }
        if (first ? !is_alpha(c) : !is_alnum(c)) return std::nullopt;
        if (++run > 8) return std::nullopt;
        tag += c;
    }
    if (run == 0 || (first && run < 2)) return std::nullopt;
    return tag;
}

}  // namespace

std::vector<std::string> locale_languages(const std::function<const char*(const char*)>& getenv) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (!value || !*value) continue;
        std::vector<std::string> languages;
        std::string_view rest(value);
        const bool list = std::string_view(variable) == "LANGUAGE";
        for (;;) {
            // Outside LANGUAGE a colon stays in the name and language_of refuses it, so
            // "en_GB:sv_SE" in LC_ALL yields nothing.
            const std::size_t colon = list ? rest.find(':') : std::string_view::npos;
            if (auto language = language_of(rest.substr(0, colon))) {
                if (std::find(languages.begin(), languages.end(), *language) == languages.end())
                    languages.push_back(std::move(*language));
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!languages.empty()) return languages;
    }
    return {"en-US"};
}

}  // namespace desktop_app::detail
