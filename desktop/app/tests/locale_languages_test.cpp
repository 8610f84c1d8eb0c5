// The engine's languages from the locale environment.
#include "locale_languages.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace desktop_app::detail {
namespace {

struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> languages;
};

TEST(LocaleLanguages, FollowTheFirstVariableThatNamesALanguage) {
    const std::vector<Case> cases = {
        {{{"LANG", "C.UTF-8"}}, {"en-US"}},
        {{{"LANG", "C"}}, {"en-US"}},
        {{{"LANG", "POSIX"}}, {"en-US"}},
        {{{"LANG", "POSIX.UTF-8"}}, {"en-US"}},
        {{}, {"en-US"}},
        {{{"LANG", ""}}, {"en-US"}},
        {{{"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
        {{{"LANG", "sv_SE.UTF-8"}}, {"sv-SE"}},
        {{{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de-DE"}},
        {{{"LANG", "ca_ES@valencia"}}, {"ca-ES"}},
        {{{"LANG", "sv"}}, {"sv"}},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
        // The order: LANGUAGE, LC_ALL, LC_MESSAGES, LANG; an empty one counts as not set.
        {{{"LANGUAGE", "sv_SE:en_GB:en"}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "C.UTF-8"}}, {"sv-SE", "en-GB", "en"}},
        {{{"LANGUAGE", ""}, {"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "sv_SE.UTF-8"}}, {"en-GB"}},
        {{{"LC_MESSAGES", "sv_SE.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, {"sv-SE"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "sv_SE.UTF-8"}}, {"sv-SE"}},
        // A list: empty entries and repeats go, C counts as English.
        {{{"LANGUAGE", "sv::sv_SE.UTF-8:sv:C"}}, {"sv", "sv-SE", "en-US"}},
        {{{"LANGUAGE", "C:POSIX"}}, {"en-US"}},
        // What does not read as a language is passed over, then the next variable counts.
        {{{"LANGUAGE", "../x:e:toolonglanguage"}, {"LANG", "sv_SE.UTF-8"}}, {"sv-SE"}},
        {{{"LANG", "en GB"}}, {"en-US"}},
        {{{"LC_ALL", "en_GB:sv_SE"}, {"LANG", "sv_SE.UTF-8"}}, {"sv-SE"}},
        {{{"LANG", "_GB"}}, {"en-US"}},
        {{{"LANG", "en_"}}, {"en-US"}},
        {{{"LANG", "1a_GB"}}, {"en-US"}},
    };
    for (const Case& c : cases) {
        const auto languages = locale_languages([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string env;
        for (const auto& [k, v] : c.env) env += k + "=" + v + " ";
        EXPECT_EQ(languages, c.languages) << env;
    }
}

}  // namespace
}  // namespace desktop_app::detail
