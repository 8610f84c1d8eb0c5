// Plugin "log": the pages' log lines, filed under "webview" or "webview:<location>", which the
// frontend log file takes.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"
#include "logging/log.hpp"

namespace desktop_shell {

// Turns a page's log call into one line of the shell's log: the handler takes only the command
// `log`, returns false without an answer for anything else, and otherwise answers once, with a
// rejection for the first bad argument or with null after logging.
desktop_app::InvokeHandler log_commands() {
    return [](desktop_app::Invoke& call) {
        auto command = plugins::command_of(call, "log");
        if (!command || *command != "log") return false;
        auto level = plugins::arg<std::uint64_t>(call, "log", "level");
        auto message = plugins::arg<std::string>(call, "log", "message");
        auto location = plugins::arg<std::string>(call, "log", "location", true);
        if (!level) return call.resolver.reject(level.error()), true;
        if (!message) return call.resolver.reject(message.error()), true;
        if (!location) return call.resolver.reject(location.error()), true;
        // The page counts 1 (trace) to 5 (error).
        static constexpr logging::Level kLevels[] = {logging::Level::Trace, logging::Level::Debug, logging::Level::Info,
                                                     logging::Level::Warn, logging::Level::Error};
        // Has to come before the table lookup: the level is unsigned, so 0 would wrap in `level -
        // 1`, and 6 would read past the five entries.
        if (**level < 1 || **level > 5) {
            call.resolver.reject(plugins::invalid_args("level", "log", "expected a level from 1 to 5"));
            return true;
        }
        const std::string target = *location ? "webview:" + **location : std::string("webview");
        logging::log(kLevels[**level - 1], target, **message);
        call.resolver.resolve(nullptr);
        return true;
    };
}

}  // namespace desktop_shell
