#pragma once
// The VADUnet gateway road: one TCP connection to a central unit that acts as a gateway.
//
// The connection greets ("VADU"), opens the bus with "01" for the commands that carry the bus
// handle, numbers every request (the counter survives reconnects), writes a request once more
// on a fresh connection when the first write fails, and reads the reply up to a fixed
// deadline (2 s after the write completed), skipping replies to earlier requests. Module
// frames travel in the general message "27"; the central unit answers commands of its own
// ("21" to "24", "26", "28", "32", "35"). The central unit's type and its bus address are kept
// for 20 s each.
//
// Everything runs on the caller's executor; nothing blocks a thread. A NetConnection is used by
// one task at a time (its handler's bus job holds it under a lock).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/asio.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/net_envelope.hpp"
#include "vadu/tasks.hpp"
#include "vadu/transport.hpp"
#include "vadu/value_cache.hpp"

namespace vadu {

// Every network step (connect, greeting, write, the whole reply) has this limit.
inline constexpr std::chrono::seconds NET_TIMEOUT{2};
// How long the central unit's type and bus address are kept.
inline constexpr std::chrono::seconds CENTRAL_CACHE_AGE{20};

using NetClock = std::chrono::steady_clock;

// An open stream with the bytes read past the last reply (kept for the next exchange).
struct NetStream {
    explicit NetStream(runtime::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    runtime::asio::ip::tcp::socket socket;
    Bytes pending;
    std::size_t pending_pos = 0;
};

// The first text of the last successful "28", parsed, and when it came.
struct CentralInfo {
    DeviceInfo info;
    CacheClock::time_point read_at;
};

// The outcome of the last address resolution: absent (no resolved_at), failed (resolved_at
// and no address) or found (both).
struct CentralAddrCache {
    std::optional<BusAddr> addr;
    std::optional<CacheClock::time_point> resolved_at;

    bool is_found() const noexcept { return resolved_at && addr; }
    bool is_failed() const noexcept { return resolved_at && !addr; }
};

// The gateway road: module frames travel in "27"; the central unit's services are its own
// commands.
struct NetConnection final : Transport {
    runtime::asio::ip::tcp::endpoint socket_addr;
    std::shared_ptr<NetStream> stream;       // present only after a greeting was accepted
    std::optional<std::uint8_t> bus_handle;  // what "01" gave; cleared by every (re)connect
    std::uint8_t seq = 0;                    // the number taken last; never reset
    std::optional<CentralInfo> central_info;
    CentralAddrCache central_addr;
    // The clock of the 20 s caches (the monotonic clock; tests put their own here).
    std::function<CacheClock::time_point()> now = [] { return CacheClock::now(); };

    TransportKind kind() const noexcept override { return TransportKind::Gateway; }
    runtime::awaitable<BusResult<Bytes>> carry_frame(Bytes frame, bool no_reply) override;
    void disconnect() noexcept override;
    runtime::awaitable<BusResult<CentralUnitResponse>> identify_central_unit() override;
    runtime::awaitable<BusResult<std::uint16_t>> read_central_param(MemType mem, Param param) override;
    runtime::awaitable<BusResult<WriteReply>> write_central_param(MemType mem, Param param,
                                                                  std::uint16_t value) override;
    runtime::awaitable<BusResult<std::string>> enquire_central_type() override;
    runtime::awaitable<BusResult<BusStatus>> read_bus_status() override;
    runtime::awaitable<BusResult<bool>> scan_central_addr(const BusAddr& addr) override;
};

// A connection in its initial state: not connected, counter 0, nothing known.
NetConnection new_net_connection(runtime::asio::ip::tcp::endpoint socket_addr);

// --- Connection and exchange ---

// Opens a new stream and accepts its greeting; the bus handle is cleared first. On failure
// the previous stream (if any) stays.
runtime::awaitable<BusResult<void>> connect_gateway(NetConnection& conn);
// Sends "01" and keeps the bus handle.
runtime::awaitable<BusResult<void>> open_bus(NetConnection& conn);
// Makes sure a stream and (when the request carries one) a bus handle exist, and builds the
// request with a fresh sequence number.
runtime::awaitable<BusResult<Bytes>> prepare_msg(NetConnection& conn, const NetRequest& req);
// One exchange; gives the raw reply (from its 0x02 to its checksum byte), not yet parsed.
runtime::awaitable<BusResult<Bytes>> send_msg(NetConnection& conn, const NetRequest& req);
// The Disconnect task: forget the bus handle and close the stream; nothing is sent.
void disconnect_net(NetConnection& conn);

// The general message "27": carries one bus frame and gives the frame that came back.
runtime::awaitable<BusResult<Bytes>> send_general_msg(NetConnection& conn, Bytes frame, bool no_reply);

// --- Central-unit commands ---

runtime::awaitable<BusResult<std::uint16_t>> read_central_param(NetConnection& conn, MemType mem, Param param);
// Writes, then reads back: the value read back, and whether it equals the value written.
runtime::awaitable<BusResult<WriteReply>> write_central_param(NetConnection& conn, MemType mem, Param param,
                                                              std::uint16_t value);
// "26": the type-enquiry text of the unit at `addr`, unparsed.
runtime::awaitable<BusResult<std::string>> gateway_type_enquiry(NetConnection& conn, const BusAddr& addr);
// "28", kept for 20 s; failures are not kept.
runtime::awaitable<BusResult<CentralUnitResponse>> central_type_enquiry(NetConnection& conn);
// "32": four characters 0 or 1.
runtime::awaitable<BusResult<BusStatus>> read_bus_status(NetConnection& conn);
// "35": the central unit's own bus address, taken as it comes.
runtime::awaitable<BusResult<BusAddr>> query_central_addr(NetConnection& conn);

// --- Central-unit address resolution ---

// How the central unit's address is found for its type and version: ask with "35", or try
// the candidates with "26" in order.
struct CentralAddrMethod {
    bool query = false;
    std::vector<BusAddr> candidates;
    friend bool operator==(const CentralAddrMethod&, const CentralAddrMethod&) = default;
};
CentralAddrMethod central_addr_method(const DeviceType& type, const std::optional<Version>& version);

// The central unit's bus address, from the 20 s cache or found afresh; every outcome is kept.
runtime::awaitable<BusResult<BusAddr>> resolve_central_addr(NetConnection& conn);
// Whether the unit at `addr` is the central unit.
runtime::awaitable<BusResult<bool>> scan_central_addr(NetConnection& conn, const BusAddr& addr);
// Forgets the cached address (its time stamp), so that the next resolution runs in full.
void forget_central_addr(NetConnection& conn) noexcept;

// The central unit's type enquiry: "26" at its resolved address. When the central unit's own
// type ("28") is known and the answer fails or names another type, the address is forgotten.
runtime::awaitable<BusResult<std::string>> enquire_central_type(NetConnection& conn);

}  // namespace vadu
