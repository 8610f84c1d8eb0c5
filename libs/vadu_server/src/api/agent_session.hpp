#pragma once
// The agent WebSocket: GET "/{connection_type}/{handle_str}/agent", row 0 of the route table,
// outside the bearer scope.
//
// The route checks the upgrade (400 with the reason phrase of the first failed check), gets
// or starts the connection's agent (404 with the handle's parse error as a JSON string) and
// hands the connection to a session: 101, then the session runs on the request's worker until
// the connection ends.
//
// The session authenticates its client with {"type":"authenticate","token":"<base64>"} (every
// client is authenticated when the server has no token), forwards {"type":"setActive",
// "active":bool} to the agent, sends every agent state published after it started as a JSON
// text frame to an authenticated client, and pings every heartbeat interval (the first at
// once); a client without a ping or pong for more than the client time-out is disconnected.
// One reader per socket decodes frames into a queue (and stamps the heartbeat as each ping or
// pong arrives); one writer sends the outgoing frames, control frames (ping, pong, close)
// before waiting states, of which a client that reads slowly gets the newest. The session
// waits for the first of heartbeat tick, agent state and client frame, drawn at random among
// those ready, and never waits for the writer; it also ends a connection whose frame has not
// left for the client time-out. Its log records use the target
// "vadu_server::ws"; neither the token nor the content of a message is ever logged.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <cstddef>
#include <string_view>

namespace vadu_server::http {

inline constexpr std::string_view WS_LOG_TARGET = "vadu_server::ws";
inline constexpr std::size_t WS_OUTGOING_FRAMES = 32;

}  // namespace vadu_server::http
