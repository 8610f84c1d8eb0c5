#include "vadu/transport.hpp"

namespace vadu {

// A road without a central unit of its own (the serial port) has none of its services.

runtime::awaitable<BusResult<std::uint16_t>> Transport::read_central_param(MemType, Param) {
    co_return errors::err(BusError::CentralUnreachable);
}

runtime::awaitable<BusResult<WriteReply>> Transport::write_central_param(MemType, Param, std::uint16_t) {
    co_return errors::err(BusError::CentralUnreachable);
}

runtime::awaitable<BusResult<std::string>> Transport::enquire_central_type() {
    co_return errors::err(BusError::CentralUnreachable);
}

runtime::awaitable<BusResult<BusStatus>> Transport::read_bus_status() {
    co_return errors::err(BusError::CentralUnreachable);
}

runtime::awaitable<BusResult<bool>> Transport::scan_central_addr(const BusAddr&) {
    co_return errors::err(BusError::CentralUnreachable);
}

}  // namespace vadu
