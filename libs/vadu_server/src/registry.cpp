#include "vadu_server/registry.hpp"

#include <array>
#include <atomic>

#include "registry_state.hpp"
#include "vadu_server/agent.hpp"

namespace vadu_server {

namespace {

std::atomic<std::uint64_t> g_state_serials{0};

// A thread's memo of one gateway look-up: the registry's serial (0: none), the address and
// the queue the registry holds for it.
struct NetLookup {
    std::uint64_t state = 0;
    GatewayAddr addr;
    const TaskSender* sender = nullptr;
};
thread_local std::array<NetLookup, 4> t_net_lookups;
thread_local std::size_t t_next_net_lookup = 0;

}  // namespace

State::State() : serial(g_state_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::shared_ptr<State> make_state(CacheClockFn now) {
    auto state = std::make_shared<State>();
    state->clock = now;
    return state;
}

std::shared_ptr<TaskSender> get_or_spawn_net_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                     const GatewayAddr& addr) {
    // The key keeps its port absent when the text named none; the handler connects to the
    // effective port.
    return get_or_insert(state.net_handlers, addr,
                         [&] { return spawn_net_handler(executor, addr.endpoint(), state.clock); });
}

const TaskSender& net_handler_for(State& state, const runtime::asio::any_io_executor& executor,
                                  const GatewayAddr& addr) {
    for (const NetLookup& l : t_net_lookups) {
        if (l.state == state.serial && l.addr == addr) {
            state.net_handlers.check();
            return *l.sender;
        }
    }
    const std::shared_ptr<TaskSender> sender = get_or_spawn_net_handler(state, executor, addr);
    NetLookup& slot = t_net_lookups[t_next_net_lookup];
    t_next_net_lookup = (t_next_net_lookup + 1) % t_net_lookups.size();
    slot = NetLookup{state.serial, addr, sender.get()};
    return *sender;
}

std::shared_ptr<TaskSender> get_or_spawn_serial_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                        std::string port_name, std::uint32_t baudrate) {
    SerialHandle key{std::move(port_name), baudrate};
    return get_or_insert(state.serial_handlers, key,
                         [&] { return spawn_serial_handler(executor, key.port_name, key.baudrate, state.clock); });
}

std::shared_ptr<TaskSender> get_or_spawn_handler(State& state, const runtime::asio::any_io_executor& executor,
                                                 ConnectionHandle handle) {
    if (auto* gateway = std::get_if<GatewayAddr>(&handle)) return get_or_spawn_net_handler(state, executor, *gateway);
    auto& serial = std::get<SerialHandle>(handle);
    return get_or_spawn_serial_handler(state, executor, std::move(serial.port_name), serial.baudrate);
}

namespace {

// The live handle under `key`, if any (read lock only).
template <class Map, class Key>
std::shared_ptr<AgentHandle> live_agent(GuardedMap<Map>& agents, const Key& key) {
    return agents.read([&](const Map& m) -> std::shared_ptr<AgentHandle> {
        auto it = m.find(key);
        return it == m.end() ? nullptr : it->second.lock();
    });
}

// Looks again under the write lock; starts the agent with `handler` only when the entry is
// missing or dead. The handler's locks are released before this is called.
template <class Map, class Key, class Start>
std::shared_ptr<AgentHandle> insert_agent(GuardedMap<Map>& agents, const Key& key, Start&& start) {
    return agents.write([&](Map& m) -> std::shared_ptr<AgentHandle> {
        auto& entry = m[key];
        if (auto live = entry.lock()) return live;
        auto handle = std::make_shared<AgentHandle>(start());
        entry = handle;
        return handle;
    });
}

}  // namespace

errors::Result<std::shared_ptr<AgentHandle>, HandleParseError> get_or_start_agent(
    State& state, const runtime::asio::any_io_executor& executor, ConnectionType type, std::string_view handle_str) {
    auto parsed = parse_connection_handle(type, handle_str);
    if (!parsed) return errors::err(parsed.error());
    if (auto* gateway = std::get_if<GatewayAddr>(&*parsed)) {
        if (auto live = live_agent(state.net_agents, *gateway)) return live;
        auto handler = get_or_spawn_net_handler(state, executor, *gateway);
        return insert_agent(state.net_agents, *gateway, [&] { return start_agent(executor, std::move(handler)); });
    }
    auto& serial = std::get<SerialHandle>(*parsed);
    if (auto live = live_agent(state.serial_agents, serial)) return live;
    auto handler = get_or_spawn_serial_handler(state, executor, serial.port_name, serial.baudrate);
    return insert_agent(state.serial_agents, serial, [&] { return start_agent(executor, std::move(handler)); });
}

}  // namespace vadu_server
