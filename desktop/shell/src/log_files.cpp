/*
 * Distributes log records over a fixed set of files. The plugin's set-up opens one file per entry
 * of kLogFiles and registers a single sink; for each record the sink asks log_file_takes about
 * every file and writes the same formatted line to those that accept it. The fatal hook reports
 * through the same logging.
 */
#include "desktop_shell/log_files.hpp"

#include <ctime>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "desktop_shell/plugins.hpp"
#include "vadu_server/http/access_log.hpp"

namespace desktop_shell {
namespace {

using logging::Level;

constexpr std::string_view kLogTarget = "vadu_studio_lib::log";

// Relies on more severe levels having smaller values.
bool info_or_above(Level level) { return level <= Level::Info; }

}  // namespace

std::string_view log_file_name(LogFile file) noexcept {
    switch (file) {
        case LogFile::LowLevelVadu:
            return "low_level_vadu";
        case LogFile::VaduServer:
            return "vadu_server";
        case LogFile::Error:
            return "error";
        case LogFile::Full:
            return "full";
        case LogFile::Frontend:
            return "frontend";
    }
    return "";
}

// The files overlap: an Error record from "vadu::net" goes to LowLevelVadu, Error and Full, while
// a Debug record from an unrelated target goes to none.
bool log_file_takes(LogFile file, Level level, std::string_view target) noexcept {
    switch (file) {
        case LogFile::LowLevelVadu:
            return target.starts_with("vadu::net") || target.starts_with("vadu::serial") ||
                   target.starts_with("vadu::bus_protocol");
        case LogFile::VaduServer:
            return target.starts_with("vadu_server") ||
                   (target == vadu_server::http::ACCESS_LOG_TARGET && info_or_above(level));
        case LogFile::Error:
            return level == Level::Error;
        case LogFile::Full:
            return info_or_above(level);
        case LogFile::Frontend:
            return target.starts_with("webview");
    }
    return false;
}

std::string format_log_record(const logging::Record& record) {
    const std::time_t t = std::chrono::system_clock::to_time_t(record.time);
    std::tm tm{};
    // The time is in UTC. tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as
    // 2024-03.
    gmtime_r(&t, &tm);
    std::string line =
        fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_sec, record.target, logging::level_name(record.level));
    line += record.message;
    line += '\n';
    return line;
}

errors::Result<std::filesystem::path, std::string> log_dir(std::string_view identifier) {
    auto data = desktop_app::local_data_dir();
    if (!data) return errors::err(data.error());
    return *data / std::string(identifier) / "logs";
}

desktop_app::Plugin build_log_plugin(logging::RotatingLogFile::Options options) {
    return {"log",
            [options](desktop_app::App& app) -> desktop_app::SetupResult {
                auto dir = log_dir(app.context().identifier);
                if (!dir) return errors::err("Failed to get log dir: " + dir.error());
                using Files = std::vector<std::pair<LogFile, std::unique_ptr<logging::RotatingLogFile>>>;
                std::vector<std::string> names;
                names.reserve(kLogFiles.size());
                for (LogFile file : kLogFiles) names.emplace_back(log_file_name(file));
                auto opened = logging::RotatingLogFile::open_all(*dir, names, options);
                if (!opened) return errors::err("Failed to open log file: " + opened.error());
                // Shared because the sink goes on using the files after this set-up has returned.
                auto files = std::make_shared<Files>();
                // The names were listed in kLogFiles order, so opened file i belongs to entry i.
                for (std::size_t i = 0; i < kLogFiles.size(); ++i) {
                    files->emplace_back(kLogFiles[i], std::move((*opened)[i]));
                }
                // Registered at Trace because the choice by level is made per file; the vadu and
                // webview targets are taken at every level.
                logging::add_sink(Level::Trace, [files](const logging::Record& record) {
                    std::string line;
                    for (auto& [file, out] : *files) {
                        if (!log_file_takes(file, record.level, record.target)) continue;
                        // Formatted at most once per record, and not at all when no file takes it.
                        // A formatted line ends in a line feed, so empty can only mean not yet
                        // made.
                        if (line.empty()) line = format_log_record(record);
                        out->write(line);
                    }
                });
                return {};
            },
            log_commands()};
}

errors::FatalHook panic_hook(errors::FatalHook previous) {
    return [previous = std::move(previous)](const errors::FatalReport& report) {
        // Logged before the previous hook runs, so the record is handed over even if that hook
        // does not return. With this target and level it goes to the Error and Full files.
        if (logging::log_enabled(Level::Error)) logging::log(Level::Error, kLogTarget, report.text());
        if (previous) previous(report);
    };
}

}  // namespace desktop_shell
