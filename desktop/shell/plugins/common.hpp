#pragma once
// What the plugin files share: the command's name within its namespace, argument reading with
// the error texts the pages see, and answers from other threads.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop_app/app.hpp"
#include "errors/result.hpp"

namespace desktop_shell::plugins {

// The command of "plugin:<ns>|<command>" when the call is of that namespace.
inline std::optional<std::string_view> command_of(const desktop_app::Invoke& call, std::string_view ns) {
    std::string_view id = call.command;
    const std::string prefix = "plugin:" + std::string(ns) + "|";
    if (!id.starts_with(prefix)) return std::nullopt;
    return id.substr(prefix.size());
}

inline std::string type_name(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "number";
    }
}

// "invalid args `<name>` for command `<command>`: <why>".
inline std::string invalid_args(std::string_view name, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// Argument `name` of the call: required unless `optional`; null counts as absent.
template <class T>
errors::Result<std::optional<T>, std::string> arg(const desktop_app::Invoke& call, std::string_view command,
                                                  std::string_view name, bool optional = false) {
    const std::string key(name);
    auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (!call.args.is_object() || it == call.args.end() || it->is_null()) {
        if (optional) return std::optional<T>();
        return errors::err(invalid_args(name, command, "missing required key " + key));
    }
    const auto& v = *it;
    const char* expected = nullptr;
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return std::optional<T>(v.get<std::string>());
        expected = "a string";
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) return std::optional<T>(v.get<bool>());
        expected = "a boolean";
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (v.is_number_unsigned()) return std::optional<T>(v.get<std::uint64_t>());
        if (v.is_number_float() && v.get<double>() >= 0 && v.get<double>() <= 9007199254740991.0 &&
            v.get<double>() == static_cast<double>(static_cast<std::uint64_t>(v.get<double>()))) {
            return std::optional<T>(static_cast<std::uint64_t>(v.get<double>()));
        }
        expected = "an unsigned integer";
    } else {
        return std::optional<T>(v);
    }
    return errors::err(invalid_args(name, command, "invalid type: " + type_name(v) + ", expected " + expected));
}

// The system's text of an errno, as "<text> (os error <n>)".
std::string os_error_text(int error);

}  // namespace desktop_shell::plugins
