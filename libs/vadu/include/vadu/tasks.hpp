#pragma once
// Bus tasks: one unit of work for one bus connection, with the one-shot channel that carries
// its answer back to the requester.
//
//   auto [tx, rx] = runtime::make_oneshot<vadu::BusResult<std::uint16_t>>();
//   vadu::BusTask task = vadu::ReadParam{addr, vadu::MemType::Eeprom, 256, std::move(tx)};
//   ... queue the task, then: std::optional<BusResult<std::uint16_t>> r = co_await rx.recv();
//
// A task owns its lists and its sender; it is moved, never copied. Whoever holds it last
// answers it (tx.send(...)) or drops it, which wakes the requester with "closed".

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "runtime/oneshot.hpp"
#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/params.hpp"
#include "vadu/selectors.hpp"

namespace vadu {

template <class T>
using ReplySender = runtime::OneshotSender<BusResult<T>>;
template <class T>
using ReplyReceiver = runtime::OneshotReceiver<BusResult<T>>;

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

// --- BusTask variants, in declaration order ---

// A complete bus frame as the caller wrote it; answers the bytes that came back.
struct GeneralMessage {
    Bytes message;
    bool expect_reply = true;
    ReplySender<Bytes> tx;
};

// Lets go of the connection; no answer.
struct Disconnect {};

// Answers the module's type-enquiry reply text.
struct TypeEnquire {
    BusAddr vadu_addr;
    ReplySender<std::string> tx;
};

struct ExtendedEnquire {
    BusAddr vadu_addr;
    ReplySender<ExtendedDeviceInfo> tx;
};

struct ReadParam {
    BusAddr vadu_addr;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    ReplySender<std::uint16_t> tx;
};

// Answers the words from start (fewer when the stop condition ends the read).
struct ReadParamRange {
    BusAddr vadu_addr;
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    StopCondition stop_condition = StopCondition::None;
    ReplySender<Words> tx;
};

struct WriteParam {
    BusAddr vadu_addr;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    std::uint16_t data = 0;
    ReplySender<WriteReply> tx;
};

// data: the bit's new state (true sets it); answers the parameter's word after the write.
struct WriteParamBit {
    BusAddr vadu_addr;
    MemType mem_type = MemType::Ram;
    Param param = 0;
    Bit bit = 0;
    bool data = false;
    ReplySender<WriteReply> tx;
};

// data: the words to write, the first for param_range.start.
struct WriteParamRange {
    BusAddr vadu_addr;
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    Words data;
    ReplySender<WriteRangeReply> tx;
};

struct GetCentralUnit {
    ReplySender<CentralUnitResponse> tx;
};

using BusTask = std::variant<GeneralMessage, Disconnect, TypeEnquire, ExtendedEnquire, ReadParam, ReadParamRange,
                             WriteParam, WriteParamBit, WriteParamRange, GetCentralUnit>;

// --- CentralTask variants, in declaration order ---

// A module task carried over the gateway.
struct ModuleTask {
    BusTask task;
};

struct TypeEnquireCentral {
    ReplySender<std::string> tx;
};

struct ReadCentralParam {
    MemType mem_type = MemType::Ram;
    Param param = 0;
    ReplySender<std::uint16_t> tx;
};

struct ReadCentralParamRange {
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    StopCondition stop_condition = StopCondition::None;
    ReplySender<Words> tx;
};

struct WriteCentralParam {
    MemType mem_type = MemType::Ram;
    Param param = 0;
    std::uint16_t data = 0;
    ReplySender<WriteReply> tx;
};

struct WriteCentralParamBit {
    MemType mem_type = MemType::Ram;
    Param param = 0;
    Bit bit = 0;
    bool data = false;
    ReplySender<WriteReply> tx;
};

struct WriteCentralParamRange {
    MemType mem_type = MemType::Ram;
    ParamRange param_range;
    Words data;
    ReplySender<WriteRangeReply> tx;
};

struct ReadBusStatus {
    ReplySender<BusStatus> tx;
};

// Answers whether the unit at vadu_addr is the central unit.
struct ScanCentralUnitVaduAddr {
    BusAddr vadu_addr;
    ReplySender<bool> tx;
};

using CentralTask =
    std::variant<ModuleTask, TypeEnquireCentral, ReadCentralParam, ReadCentralParamRange, WriteCentralParam,
                 WriteCentralParamBit, WriteCentralParamRange, ReadBusStatus, ScanCentralUnitVaduAddr>;

static_assert(std::is_nothrow_move_constructible_v<BusTask>);
static_assert(std::is_nothrow_move_constructible_v<CentralTask>);

// The debug forms the handler logs:
//   ReadParam { vadu_addr: Module(0, 5), mem_type: Eeprom, param: 256, tx: Sender { complete: false } }
//   ModuleTask(ReadParam { ... }), Disconnect; byte and word lists in decimal: [192, 5, 5, 188, 57].
std::string debug_bus_task(const BusTask& task);
std::string debug_central_task(const CentralTask& task);

}  // namespace vadu
