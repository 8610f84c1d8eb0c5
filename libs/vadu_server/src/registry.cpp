#include "vadu_server/registry.hpp"

#include "registry_state.hpp"

namespace vadu_server {

std::shared_ptr<State> make_state() { return std::make_shared<State>(); }

std::shared_ptr<NetTaskSender> get_or_spawn_net_handler(State& state, const platform::asio::any_io_executor& executor,
                                                        const GatewayAddr& addr) {
    // The key keeps its port absent when the text named none; the handler connects to the
    // effective port.
    return get_or_insert(state.net_handlers, addr, [&] { return spawn_net_handler(executor, addr.endpoint()); });
}

std::shared_ptr<SerialTaskSender> get_or_spawn_serial_handler(State& state,
                                                              const platform::asio::any_io_executor& executor,
                                                              std::string port_name, std::uint32_t baudrate) {
    SerialHandle key{std::move(port_name), baudrate};
    return get_or_insert(state.serial_handlers, key,
                         [&] { return spawn_serial_handler(executor, key.port_name, key.baudrate); });
}

}  // namespace vadu_server
