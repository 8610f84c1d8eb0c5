#include "registry.hpp"

#include <array>
#include <atomic>

#include "errors/overloaded.hpp"
#include "registry_state.hpp"
#include "vadu_agent/agent.hpp"

namespace vadu_server {

namespace {

std::atomic<std::uint64_t> g_state_serials{0};

// A thread's memo of one look-up: the registry's serial (0: none), the connection and the
// queue the registry holds for it.
struct Lookup {
    std::uint64_t state = 0;
    ConnectionHandle handle;
    const TaskSender* sender = nullptr;
};
thread_local std::array<Lookup, 4> t_lookups;
thread_local std::size_t t_next_lookup = 0;

// A new handler for the connection, of its transport. A gateway's key keeps its port absent
// when the text named none; the handler connects to the effective port.
std::shared_ptr<TaskSender> spawn_for(const runtime::asio::any_io_executor& executor, const ConnectionHandle& handle,
                                      CacheClockFn clock) {
    return std::visit(
        errors::Overloaded{
            [&](const GatewayAddr& g) { return spawn_net_handler(executor, g.endpoint(), clock); },
            [&](const SerialHandle& s) { return spawn_serial_handler(executor, s.port_name, s.baudrate, clock); },
        },
        handle);
}

}  // namespace

State::State() : serial(g_state_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::shared_ptr<State> make_state(CacheClockFn now) {
    auto state = std::make_shared<State>();
    state->clock = now;
    return state;
}

std::shared_ptr<TaskSender> get_or_spawn_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                 ConnectionHandle handle) {
    return get_or_insert(state.handlers, handle, [&] { return spawn_for(executor, handle, state.clock); });
}

const TaskSender& handler_for(State& state, const runtime::asio::any_io_executor& executor,
                              const ConnectionHandle& handle) {
    for (const Lookup& l : t_lookups) {
        if (l.state == state.serial && l.handle == handle) {
            state.handlers.check();
            return *l.sender;
        }
    }
    const std::shared_ptr<TaskSender> sender = get_or_spawn_handler(state, executor, handle);
    Lookup& slot = t_lookups[t_next_lookup];
    t_next_lookup = (t_next_lookup + 1) % t_lookups.size();
    slot = Lookup{state.serial, handle, sender.get()};
    return *sender;
}

std::shared_ptr<TaskSender> get_or_spawn_net_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                     const GatewayAddr& addr) {
    return get_or_spawn_handler(state, executor, ConnectionHandle{addr});
}

std::shared_ptr<TaskSender> get_or_spawn_serial_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                        std::string port_name, std::uint32_t baudrate) {
    return get_or_spawn_handler(state, executor, SerialHandle{std::move(port_name), baudrate});
}

errors::Result<std::shared_ptr<AgentHandle>, HandleParseError> get_or_start_agent(
    State& state, const runtime::asio::any_io_executor& executor, ConnectionType type, std::string_view handle_str) {
    auto parsed = parse_connection_handle(type, handle_str);
    if (!parsed) return errors::err(parsed.error());
    const ConnectionHandle& key = *parsed;
    // The live handle, if any (read lock only).
    auto live = state.agents.read([&](const auto& m) -> std::shared_ptr<AgentHandle> {
        auto it = m.find(key);
        return it == m.end() ? nullptr : it->second.lock();
    });
    if (live) return live;
    // The handler's locks are released before the agents' write lock is taken; under it the
    // entry is looked at again, and the agent started only when it is missing or dead.
    auto handler = get_or_spawn_handler(state, executor, key);
    return state.agents.write([&](auto& m) -> std::shared_ptr<AgentHandle> {
        auto& entry = m[key];
        if (auto found = entry.lock()) return found;
        auto handle = std::make_shared<AgentHandle>(start_agent(executor, std::move(handler)));
        entry = handle;
        return handle;
    });
}

}  // namespace vadu_server
