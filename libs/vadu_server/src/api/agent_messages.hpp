#pragma once
// The messages an agent WebSocket client sends, read from its text frames, and the short texts
// the agent session logs of them.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "errors/result.hpp"
#include "vadu_agent/agent.hpp"

namespace vadu_server::http {

namespace ws {

// {"type":"authenticate","token":...}
struct Authenticate {
    std::string token;
};
using ClientMessage = std::variant<Authenticate, AgentCommand>;

inline constexpr std::string_view NO_VARIANT_TEXT =
    "data did not match any variant of untagged enum AuthOrAgentCommand";

// One text frame read as a client message: one JSON value, white space after it allowed; an
// object whose "type" is "authenticate" with a string "token", else one whose "type" is
// "setActive" with a boolean "active"; other members ignored. The error is the text logged
// after "Invalid request: ": NO_VARIANT_TEXT for a well-formed value of neither shape, else
// the reader's message with its line and column (never the input itself).
errors::Result<ClientMessage, std::string> read_client_message(std::string_view text);

// "AgentCommand(SetActive { active: true })"
std::string debug_text(const AgentCommand& command);

// A duration in its short form: "10s", "500ms", "1s 500ms".
std::string short_duration(std::chrono::nanoseconds d);

}  // namespace ws

}  // namespace vadu_server::http
