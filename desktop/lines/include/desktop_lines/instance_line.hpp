#pragma once
// The single-instance socket's lines: a second invocation's request and the running instance's
// answer, each one JSON object on a line.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/result.hpp"

namespace desktop_lines {

// A second invocation's command line (its program path first) and working directory, as text.
struct Request {
    std::vector<std::string> args;
    std::string cwd;
    bool operator==(const Request&) const = default;
};

// The request line: "args" then "cwd", and a line feed.
std::string serialize_request(const Request& request);

// A request: an object with "args" (an array of texts) and "cwd" (a text) in any order, other
// keys skipped, neither missing nor repeated; or the array [args, cwd]. Only white space may
// follow it.
errors::Result<Request, std::string> deserialize_request(std::string_view text);

// The running instance's answer to one request.
struct Response {
    struct Ok {
        std::optional<std::string> output;
        bool operator==(const Ok&) const = default;
    };
    struct Err {
        std::string message;
        bool operator==(const Err&) const = default;
    };
    std::variant<Ok, Err> value;
    bool operator==(const Response&) const = default;
};

// The answer line: "type", then "output" (null when there is none) or "message", and a line feed.
std::string serialize_response(const Response& response);

// An answer: an object tagged by "type" ("ok" or "err") with its keys in any order, an absent
// "output" read as none, other keys skipped. Only white space may follow it.
errors::Result<Response, std::string> deserialize_response(std::string_view text);

}  // namespace desktop_lines
