#pragma once
// A bus connection as the bus operations see it: the road one handler owns for its whole life,
// a serial port (vadu/serial.hpp) or a VADUnet gateway (vadu/net.hpp).
//
// Every road carries bus frames, can let go of the connection and tells the central unit's
// identity. The central unit's own services (its parameters, its type enquiry, the bus status
// and the central-address scan) are a gateway's; a road without them answers each with
// CentralUnreachable.
//
// A transport is used by one task at a time (its handler's bus job holds it under a lock).

#include <cstdint>
#include <string>

#include "runtime/asio.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"
#include "vadu/tasks.hpp"

namespace vadu {

class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = default;
    Transport(Transport&&) noexcept = default;
    Transport& operator=(const Transport&) = default;
    Transport& operator=(Transport&&) noexcept = default;
    virtual ~Transport() = default;

    virtual TransportKind kind() const noexcept = 0;

    // Carries one frame exactly as given and returns the frame that came back, undecoded.
    // `no_reply`: none is wanted (a general message without expect_reply).
    virtual runtime::awaitable<BusResult<Bytes>> carry_frame(Bytes frame, bool no_reply) = 0;
    // The Disconnect task: lets go of the connection; the next task opens it again.
    virtual void disconnect() noexcept = 0;
    // The GetCentralUnit task.
    virtual runtime::awaitable<BusResult<CentralUnitResponse>> identify_central_unit() = 0;

    // --- The central unit's own services ---

    virtual runtime::awaitable<BusResult<std::uint16_t>> read_central_param(MemType mem, Param param);
    // Writes, then reads back: the value read back, and whether it equals the value written.
    virtual runtime::awaitable<BusResult<WriteReply>> write_central_param(MemType mem, Param param,
                                                                          std::uint16_t value);
    // The central unit's type-enquiry text at its bus address.
    virtual runtime::awaitable<BusResult<std::string>> enquire_central_type();
    virtual runtime::awaitable<BusResult<BusStatus>> read_bus_status();
    // Whether the unit at `addr` is the central unit.
    virtual runtime::awaitable<BusResult<bool>> scan_central_addr(const BusAddr& addr);
};

}  // namespace vadu
