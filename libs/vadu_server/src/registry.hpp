#pragma once
// The connection registry: every bus connection used since the server started, and every
// running agent. The first request for a connection starts its handler on the executor that
// asked; later requests from any thread reach it through its shared queue.
//
// Each of the two maps (handlers and agents, keyed by connection) has its own blocking reader-writer lock; no two are ever held at once
// and none is held across a suspension point.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/asio.hpp"
#include "vadu_handler/handler.hpp"
#include "connection_handle.hpp"
#include "vadu_handler/value_cache.hpp"

namespace vadu_server {

class State;
struct AgentHandle;

// A fresh registry with its maps empty; the handlers it starts time their caches by `now`.
std::shared_ptr<State> make_state(CacheClockFn now = vadu::CacheClock::now);

// The queue of the connection `handle` names, starting its handler on `executor` when there
// is none yet. Sends nothing and opens nothing: a gateway ("127.0.0.1" and "127.0.0.1:1024"
// are one) is connected to, a port opened, when the first task needs it.
std::shared_ptr<TaskSender> get_or_spawn_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                 ConnectionHandle handle);

// The same queue, lent rather than shared: the registry keeps every handler it started for as
// long as it lives. Each thread remembers its last few look-ups, so that the requests of a
// worker to a connection it has reached before take no lock.
const TaskSender& handler_for(State& state, const runtime::asio::any_io_executor& executor,
                              const ConnectionHandle& handle);

// get_or_spawn_handler for a gateway, and for a serial port (name, baud rate).
std::shared_ptr<TaskSender> get_or_spawn_net_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                     const GatewayAddr& addr);
std::shared_ptr<TaskSender> get_or_spawn_serial_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                        std::string port_name, std::uint32_t baudrate);

// The agent of the connection named by `handle_str` read as `type`: a share of the live
// agent's handle, or a new agent (and the connection's handler when none runs yet) started on
// `executor`. A text that does not parse returns its error and creates nothing.
errors::Result<std::shared_ptr<AgentHandle>, HandleParseError> get_or_start_agent(
    State& state, const runtime::asio::any_io_executor& executor, ConnectionType type, std::string_view handle_str);

}  // namespace vadu_server
