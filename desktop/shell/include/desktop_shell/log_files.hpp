#pragma once
// The five log files and the fatal-error hook that writes into them.
//
// The files lie in "<local data folder>/<identifier>/logs" ("${XDG_DATA_HOME:-$HOME/.local/share}"
// on Linux): "low_level_vadu", "vadu_server", "error", "full" and "frontend", each "<name>.log",
// rotated at 1,000,000 bytes with the five newest rotated files kept. A record goes into every
// file whose filter takes it, as one line
//   [YYYY-MM-DD][HH:MM:SS][<target>][<LEVEL>] <message>\n      (UTC)
// and nothing is written anywhere else.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop_app/app.hpp"
#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "logging/log_file.hpp"

namespace desktop_shell {

enum class LogFile : std::uint8_t { LowLevelVadu, VaduServer, Error, Full, Frontend };

inline constexpr std::array<LogFile, 5> kLogFiles = {LogFile::LowLevelVadu, LogFile::VaduServer, LogFile::Error,
                                                     LogFile::Full, LogFile::Frontend};

std::string_view log_file_name(LogFile file) noexcept;

// The file's filter (targets compared as plain prefixes; the HTTP access log's target in full):
//   low_level_vadu  "vadu::net", "vadu::serial", "vadu::bus_protocol", any level
//   vadu_server     "vadu_server", any level; the access log at info and above
//   error           level error
//   full            info and above
//   frontend        "webview", any level
bool log_file_takes(LogFile file, logging::Level level, std::string_view target) noexcept;

// The record's line, ended by a line feed.
std::string format_log_record(const logging::Record& record);

// "<local data folder>/<identifier>/logs".
errors::Result<std::filesystem::path, std::string> log_dir(std::string_view identifier);

// The plugin "log": when set up it opens the five files (creating the folder) and feeds them
// every record from then on; its command files the pages' lines (plugins.hpp). `options` is
// for tests (clock, sizes).
desktop_app::Plugin build_log_plugin(logging::RotatingLogFile::Options options = {});

// Logs a fatal error at error level under "vadu_studio_lib::log" (when logging is on at all),
// then hands it to `previous`.
errors::FatalHook panic_hook(errors::FatalHook previous);

}  // namespace desktop_shell
