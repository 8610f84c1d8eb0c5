#pragma once
// The user's languages as a web engine names them ("en-GB"), from the locale environment.

#include <functional>
#include <string>
#include <vector>

namespace desktop_app::detail {

// The languages of the first of LANGUAGE (a colon list, taken in order), LC_ALL, LC_MESSAGES and
// LANG that names one: a locale name loses its codeset (".UTF-8") and modifier ("@euro"), and
// its "_" becomes "-" ("en_GB.UTF-8" is "en-GB"); "C" and "POSIX" are "en-US", as is a locale
// environment that names none. Names that do not read as a language are passed over; a language
// comes once. `getenv` reads a variable (null when it is not set).
std::vector<std::string> locale_languages(const std::function<const char*(const char*)>& getenv);

}  // namespace desktop_app::detail
