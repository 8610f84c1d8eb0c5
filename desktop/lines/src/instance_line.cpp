/*
 * Writes and reads the two JSON lines that pass between a second invocation and the running
 * instance. The writers build an ordered object, so the keys keep the order in which they are set.
 * The readers parse through parse_counting(), which also counts the keys they know, and then check
 * shape, repeated keys, missing keys and types before they take any value out. Bad input comes
 * back as an error text; the parser is told not to throw.
 */
#include "desktop_lines/instance_line.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"

namespace desktop_lines {
namespace {

using errors::err;
using errors::Result;
using nlohmann::json;

// How often each of the reader's own keys stands in the top-level object while a document is
// parsed (the parsed value keeps only the last of repeated keys).
struct KeyCount {
    std::vector<std::string_view> names;
    // Sized from names, which therefore has to be declared first. Position i here belongs to
    // names[i], and the readers use these positions directly.
    std::vector<int> seen = std::vector<int>(names.size(), 0);
    bool repeated() const {
        return std::any_of(seen.begin(), seen.end(), [](int n) { return n > 1; });
    }
};

json parse_counting(std::string_view text, KeyCount& keys) {
    return json::parse(
        text,
        [&keys](int depth, json::parse_event_t event, json& parsed) {
            // Depth 1 is the top-level object, so {"args":[],"x":{"args":1}} counts "args" once.
            if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
                const auto& key = parsed.get_ref<const std::string&>();
                for (std::size_t i = 0; i < keys.names.size(); ++i) {
                    if (key == keys.names[i]) ++keys.seen[i];
                }
            }
            // Keeps whatever was parsed; the callback only counts.
            return true;
        },
        false);
}

// An empty array passes, so a request may carry no arguments at all.
bool is_text_array(const json& value) {
    if (!value.is_array()) return false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
    }
    return true;
}

}  // namespace

std::string serialize_request(const Request& request) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["args"] = request.args;
    line["cwd"] = request.cwd;
    return text::json_text(line) + "\n";
}

Result<Request, std::string> deserialize_request(std::string_view text) {
    KeyCount keys{{"args", "cwd"}};
    const json value = parse_counting(text, keys);
    // Covers empty text, broken JSON and anything but white space after the value.
    if (value.is_discarded()) return err(std::string("not a JSON value"));
    if (value.is_array()) {
        // The array form goes by position: the arguments, then the directory.
        if (value.size() != 2) return err(std::string("invalid length, expected struct Request with 2 elements"));
        if (!is_text_array(value[0]) || !value[1].is_string())
            return err(std::string("invalid type in struct Request"));
        return Request{value[0].get<std::vector<std::string>>(), value[1].get<std::string>()};
    }
    if (!value.is_object()) return err(std::string("invalid type, expected struct Request"));
    // Has to come before the lookups, which would find just the last of the repeated values. If
    // both keys are repeated, the message names `args`.
    if (keys.repeated()) return err(std::string(keys.seen[0] > 1 ? "duplicate field `args`" : "duplicate field `cwd`"));
    const auto args = value.find("args");
    const auto cwd = value.find("cwd");
    if (args == value.end()) return err(std::string("missing field `args`"));
    if (cwd == value.end()) return err(std::string("missing field `cwd`"));
    if (!is_text_array(*args)) return err(std::string("invalid type for `args`, expected a sequence of strings"));
    if (!cwd->is_string()) return err(std::string("invalid type for `cwd`, expected a string"));
    return Request{args->get<std::vector<std::string>>(), cwd->get<std::string>()};
}

std::string serialize_response(const Response& response) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    if (const auto* ok = std::get_if<Response::Ok>(&response.value)) {
        line["type"] = "ok";
        // Both branches are spelled out as JSON values because ?: needs a common type; without
        // output the key is still written, as null.
        line["output"] = ok->output ? nlohmann::ordered_json(*ok->output) : nlohmann::ordered_json(nullptr);
    } else {
        line["type"] = "err";
        line["message"] = std::get<Response::Err>(response.value).message;
    }
    return text::json_text(line) + "\n";
}

Result<Response, std::string> deserialize_response(std::string_view text) {
    KeyCount keys{{"type", "output", "message"}};
    const json value = parse_counting(text, keys);
    if (value.is_discarded()) return err(std::string("not a JSON value"));
    if (!value.is_object()) return err(std::string("invalid type, expected internally tagged enum Response"));
    // Only "type" is checked for every answer. The other two keys are checked in the branch that
    // uses them, so a repeated "message" in an "ok" answer is skipped like an unknown key.
    if (keys.seen[0] > 1) return err(std::string("duplicate field `type`"));
    const auto type = value.find("type");
    if (type == value.end()) return err(std::string("missing field `type`"));
    // A "type" that is not a string compares unequal here and below, and so ends as an unknown
    // variant.
    if (*type == "ok") {
        const auto output = value.find("output");
        if (keys.seen[1] > 1 || (output != value.end() && !output->is_null() && !output->is_string())) {
            return err(std::string("expected struct variant Response::Ok"));
        }
        if (output == value.end() || output->is_null()) return Response{Response::Ok{}};
        return Response{Response::Ok{output->get<std::string>()}};
    }
    if (*type == "err") {
        const auto message = value.find("message");
        // Unlike "output", "message" may be neither absent nor null.
        if (keys.seen[2] > 1 || message == value.end() || !message->is_string()) {
            return err(std::string("expected struct variant Response::Err"));
        }
        return Response{Response::Err{message->get<std::string>()}};
    }
    return err(std::string("unknown variant, expected `ok` or `err`"));
}

}  // namespace desktop_lines
