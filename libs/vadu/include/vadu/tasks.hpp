#pragma once
// Bus tasks: one unit of work for one bus connection, with the one-shot channel that carries
// its answer back to the requester. A task that reads or writes a unit names it by a Target:
// a module by its bus address, or the connection's central unit.
//
//   auto [tx, rx] = runtime::make_oneshot<vadu::BusResult<std::uint16_t>>();
//   vadu::BusTask task = vadu::ReadParam{addr, vadu::MemType::Eeprom, 256, std::move(tx)};
//   vadu::BusTask own = vadu::ReadParam{vadu::CENTRAL_UNIT, vadu::MemType::Ram, 5, std::move(tx2)};
//   ... queue the task, then: std::optional<BusResult<std::uint16_t>> r = co_await rx.recv();
//
// A task owns its lists and its sender; it is moved, never copied. Whoever holds it last
// answers it (tx.send(...)) or drops it, which wakes the requester with "closed".

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "runtime/oneshot.hpp"
#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu {

template <class T>
using ReplySender = runtime::OneshotSender<BusResult<T>>;
template <class T>
using ReplyReceiver = runtime::OneshotReceiver<BusResult<T>>;

// The unit a task is for: a module (or a broadcast address) on the bus, or the central unit,
// which a gateway reaches with commands of its own rather than with bus frames.
class Target {
public:
    // A bus address names its module; implicit, so that a task takes an address as it is.
    constexpr Target(const BusAddr& addr) noexcept : addr_(addr) {}
    static constexpr Target central_unit() noexcept { return Target(); }

    constexpr bool is_central() const noexcept { return !addr_.has_value(); }
    // The module's bus address; nullptr for the central unit.
    constexpr const BusAddr* module() const noexcept { return addr_ ? &*addr_ : nullptr; }

    friend constexpr bool operator==(const Target&, const Target&) = default;

private:
    constexpr Target() noexcept = default;
    std::optional<BusAddr> addr_;
};

inline constexpr Target CENTRAL_UNIT = Target::central_unit();

// The answer of a single write: the value the unit answered (or read back) and whether it
// confirms the write.
struct WriteReply {
    std::uint16_t data = 0;
    bool write_successful = false;
    friend bool operator==(const WriteReply&, const WriteReply&) = default;
};

// The answer of a range write: the values answered, in parameter order.
struct WriteRangeReply {
    Words data;
    bool write_successful = false;
    friend bool operator==(const WriteRangeReply&, const WriteRangeReply&) = default;
};

// The four status flags of a gateway's bus.
struct BusStatus {
    bool double_addressing = false;
    bool shorted_to_ground = false;
    bool shorted_to_ac = false;
    bool shorted_to_dc = false;
    friend bool operator==(const BusStatus&, const BusStatus&) = default;
};

// --- The task kinds, in declaration order ---

// A complete bus frame as the caller wrote it; answers the bytes that came back.
struct GeneralMessage {
    Bytes message;
    bool expect_reply = true;
    ReplySender<Bytes> tx;
};

// Lets go of the connection; no answer.
struct Disconnect {};

// Answers the unit's type-enquiry reply text.
struct TypeEnquire {
    Target target;
    ReplySender<std::string> tx;
};

// Modules only: the central unit has no extended enquiry.
struct ExtendedEnquire {
    BusAddr vadu_addr;
    ReplySender<ExtendedDeviceInfo> tx;
};

struct ReadParam {
    Target target;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    ReplySender<std::uint16_t> tx;
};

// Answers the words from start (fewer when the stop condition ends the read).
struct ReadParamRange {
    Target target;
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    StopCondition stop_condition = StopCondition::None;
    ReplySender<Words> tx;
};

// A module answers the value it now holds; the central unit's value is read back.
struct WriteParam {
    Target target;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    std::uint16_t data = 0;
    ReplySender<WriteReply> tx;
};

// data: the bit's new state (true sets it); answers the parameter's word after the write.
struct WriteParamBit {
    Target target;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    Bit bit = 0;
    bool data = false;
    ReplySender<WriteReply> tx;
};

// data: the words to write, the first for param_range.start.
struct WriteParamRange {
    Target target;
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    Words data;
    ReplySender<WriteRangeReply> tx;
};

// The identity of the connection's central unit (of the port itself on a serial connection).
struct GetCentralUnit {
    ReplySender<CentralUnitResponse> tx;
};

// The four status flags of a gateway's bus.
struct ReadBusStatus {
    ReplySender<BusStatus> tx;
};

// Answers whether the unit at vadu_addr is the central unit.
struct ScanCentralUnitVaduAddr {
    BusAddr vadu_addr;
    ReplySender<bool> tx;
};

using BusTask =
    std::variant<GeneralMessage, Disconnect, TypeEnquire, ExtendedEnquire, ReadParam, ReadParamRange, WriteParam,
                 WriteParamBit, WriteParamRange, GetCentralUnit, ReadBusStatus, ScanCentralUnitVaduAddr>;

static_assert(std::is_nothrow_move_constructible_v<BusTask>);

// The two kinds of bus connection.
enum class TransportKind : std::uint8_t { Serial, Gateway };

// Whether the task is the central unit's own business (its reads, writes and type enquiry, the
// bus status and the central-address scan), which a gateway serves with commands of its own.
bool is_central_task(const BusTask& task) noexcept;

// The debug form the handler logs:
//   ReadParam { vadu_addr: Module(0, 5), mem_type: Eeprom, param: 256, tx: Sender { complete: false } }
//   Disconnect; byte and word lists in decimal: [192, 5, 5, 188, 57].
// The central unit's tasks carry their own names and no address ("ReadCentralParam { mem_type:
// Ram, param: 5, tx: ... }", "TypeEnquireCentral { tx: ... }"); on a gateway connection every
// other task prints inside "ModuleTask(" and ")".
std::string debug_task(const BusTask& task, TransportKind kind);

}  // namespace vadu
