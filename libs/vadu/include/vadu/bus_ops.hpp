#pragma once
// The module bus operations: one routine that carries out a BusTask over any BusConnection,
// a connection kind with three operations found by argument-dependent lookup (below).
//
// Every task is answered on its reply channel first; then the routine hands back what the
// connection's value cache should learn from it.

#include <algorithm>
#include <concepts>
#include <optional>

#include "runtime/asio.hpp"
#include "errors/fatal.hpp"
#include "vadu/bus_protocol.hpp"
#include "vadu/codec.hpp"
#include "vadu/devices.hpp"
#include "vadu/tasks.hpp"
#include "vadu/value_cache.hpp"

namespace vadu {

// What the bus operations need of a connection: carry one frame (and bring back the reply, or
// nothing when none is expected), let go of the connection, and tell the central unit's identity.
template <class Conn>
concept BusConnection = requires(Conn& conn, Bytes frame, bool no_reply) {
    { carry_frame(conn, std::move(frame), no_reply) } -> std::same_as<runtime::awaitable<BusResult<Bytes>>>;
    disconnect_connection(conn);
    { identify_central_unit(conn) } -> std::same_as<runtime::awaitable<BusResult<CentralUnitResponse>>>;
};

// Checks of reply payloads; none means InvalidReply.
std::optional<std::string> parse_type_enquiry_payload(ByteSpan payload);  // at least 3 bytes
std::optional<ExtendedDeviceInfo> parse_extended_payload(ByteSpan payload);
std::optional<std::uint16_t> parse_word_payload(ByteSpan payload);  // exactly four hex digits

// Whether a range read of this module starts one parameter per frame: nothing known about
// the module, RAM or EEPROM; for EEPROM also an unknown model, the model that reads EEPROM one
// parameter at a time, and the damper module below firmware 3.86.
bool needs_single_mode(const UnitCache* unit, MemType mem) noexcept;

// The two range invariants of the path parser; a broken one stops the program.
void check_param_range(const ParamRange& r) noexcept;

namespace detail {
inline bool has_zero_byte(std::uint16_t w) noexcept { return (w & 0xFF00) == 0 || (w & 0x00FF) == 0; }
}  // namespace detail

// One request frame for one reply payload.
template <class Conn>
runtime::awaitable<BusResult<Bytes>> module_exchange(Conn& conn, Bytes frame) {
    auto reply = co_await carry_frame(conn, std::move(frame), false);
    if (!reply) co_return errors::err(reply.error());
    co_return decode_reply(*reply);
}

template <class Conn>
runtime::awaitable<BusResult<WriteReply>> write_param(Conn& conn, const BusAddr& addr, MemType mem, Param param,
                                                      std::uint16_t value) {
    auto payload = co_await module_exchange(conn, build_frame_payload(Selector{addr}, write_header(mem, param, value)));
    if (!payload) co_return errors::err(payload.error());
    auto answered = parse_word_payload(*payload);
    if (!answered) co_return errors::err(BusError::InvalidReply);
    co_return WriteReply{*answered, *answered == value};
}

template <class Conn>
runtime::awaitable<BusResult<Words>> read_param_range(Conn& conn, const BusAddr& addr, MemType mem, ParamRange range,
                                                      StopCondition stop, const ValueCache& cache) {
    check_param_range(range);
    bool single = needs_single_mode(cache.find_unit(addr), mem);
    Words words;
    std::uint32_t next = range.start;
    while (next < range.end) {
        const auto count = static_cast<std::uint8_t>(single ? 1u : std::min<std::uint32_t>(range.end - next, 16u));
        auto frame = build_frame_payload(Selector{addr}, read_range_body(mem, static_cast<Param>(next), count));
        next += count;
        auto payload = co_await module_exchange(conn, std::move(frame));
        if (!payload) {
            if (payload.error() == BusError::Silent && !single) {
                // A module that cannot answer the longer request: ask again one at a time.
                single = true;
                next -= count;
                continue;
            }
            co_return errors::err(payload.error());
        }
        auto bytes = hex_to_bytes(*payload);
        if (!bytes || bytes->size() != 2u * count) co_return errors::err(BusError::InvalidReply);
        auto chunk = bytes_to_words(*bytes);
        if (stop == StopCondition::NullByte) {
            auto nul = std::find_if(chunk.begin(), chunk.end(), detail::has_zero_byte);
            if (nul != chunk.end()) {
                words.insert(words.end(), chunk.begin(), nul + 1);
                co_return words;
            }
        }
        words.insert(words.end(), chunk.begin(), chunk.end());
    }
    co_return words;
}

template <class Conn>
runtime::awaitable<BusResult<WriteRangeReply>> write_param_range(Conn& conn, const BusAddr& addr, MemType mem,
                                                                 ParamRange range, const Words& data) {
    check_param_range(range);
    const std::size_t n = std::min<std::size_t>(range.length(), data.size());
    WriteRangeReply reply{{}, true};
    reply.data.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = co_await write_param(conn, addr, mem, static_cast<Param>(range.start + i), data[i]);
        if (!r) co_return errors::err(r.error());
        reply.data.push_back(r->data);
        reply.write_successful = reply.write_successful && r->write_successful;
    }
    co_return reply;
}

namespace detail {

template <class T>
BusResult<T> answer(ReplySender<T>& tx, BusResult<T> result) {
    tx.send(result);  // a requester that has gone away is no error
    return result;
}

template <class Conn>
struct BusTaskRunner {
    Conn& conn;
    const ValueCache& cache;
    using Out = runtime::awaitable<std::optional<CacheUpdate>>;

    Out operator()(GeneralMessage& t) {
        auto r = co_await carry_frame(conn, std::move(t.message), !t.expect_reply);
        answer(t.tx, std::move(r));
        co_return std::nullopt;
    }
    Out operator()(Disconnect&) {
        disconnect_connection(conn);
        co_return std::nullopt;
    }
    Out operator()(TypeEnquire& t) {
        auto payload = co_await module_exchange(conn, build_frame_cmd(Selector{t.vadu_addr}, CMD_TYPE_ENQUIRY));
        BusResult<std::string> r = errors::err(BusError::InvalidReply);
        if (!payload) r = errors::err(payload.error());
        else if (auto text = parse_type_enquiry_payload(*payload)) r = std::move(*text);
        co_return cache_update::TypeEnquire{t.vadu_addr, answer(t.tx, std::move(r))};
    }
    Out operator()(ExtendedEnquire& t) {
        auto payload =
            co_await module_exchange(conn, build_frame_cmd2(Selector{t.vadu_addr}, CMD_TYPE_ENQUIRY, CMD_TYPE_ENQUIRY));
        BusResult<ExtendedDeviceInfo> r = errors::err(BusError::InvalidReply);
        if (!payload) r = errors::err(payload.error());
        else if (auto info = parse_extended_payload(*payload)) r = std::move(*info);
        co_return cache_update::ExtendedEnquire{t.vadu_addr, answer(t.tx, std::move(r))};
    }
    Out operator()(ReadParam& t) {
        auto payload = co_await module_exchange(
            conn, build_frame_payload(Selector{t.vadu_addr}, read_header(t.mem_type, t.param)));
        BusResult<std::uint16_t> r = errors::err(BusError::InvalidReply);
        if (!payload) r = errors::err(payload.error());
        else if (auto v = parse_word_payload(*payload)) r = *v;
        co_return cache_update::ReadParam{t.vadu_addr, t.mem_type, t.param, answer(t.tx, std::move(r))};
    }
    Out operator()(ReadParamRange& t) {
        auto r = co_await read_param_range(conn, t.vadu_addr, t.mem_type, t.param_range, t.stop_condition, cache);
        co_return cache_update::ReadParamRange{t.vadu_addr, t.mem_type, t.param_range.start, t.param_range.end,
                                               answer(t.tx, std::move(r))};
    }
    Out operator()(WriteParam& t) {
        auto r = answer(t.tx, co_await write_param(conn, t.vadu_addr, t.mem_type, t.param, t.data));
        co_return written_param(t.vadu_addr, t.mem_type, t.param, r);
    }
    Out operator()(WriteParamBit& t) {
        // The module sets or clears the bit itself; nothing is read first.
        auto payload = co_await module_exchange(
            conn, build_frame_payload(Selector{t.vadu_addr}, write_bit_body(t.mem_type, t.param, t.bit, t.data)));
        BusResult<WriteReply> r = errors::err(BusError::InvalidReply);
        if (!payload) r = errors::err(payload.error());
        else if (auto word = parse_word_payload(*payload))
            r = WriteReply{*word, (((*word >> t.bit) & 1u) != 0) == t.data};
        answer(t.tx, r);
        co_return written_param(t.vadu_addr, t.mem_type, t.param, r);
    }
    Out operator()(WriteParamRange& t) {
        auto r = answer(t.tx, co_await write_param_range(conn, t.vadu_addr, t.mem_type, t.param_range, t.data));
        BusResult<Words> words = errors::err(BusError::InvalidReply);
        if (r) words = r->data;
        else words = errors::err(r.error());
        co_return cache_update::ReadParamRange{t.vadu_addr, t.mem_type, t.param_range.start, t.param_range.end,
                                               std::move(words)};
    }
    Out operator()(GetCentralUnit& t) {
        answer(t.tx, co_await identify_central_unit(conn));
        co_return std::nullopt;
    }

    static CacheUpdate written_param(const BusAddr& addr, MemType mem, Param param, const BusResult<WriteReply>& r) {
        BusResult<std::uint16_t> value = errors::err(BusError::InvalidReply);
        if (r) value = r->data;
        else value = errors::err(r.error());
        return cache_update::ReadParam{addr, mem, param, std::move(value)};
    }
};

}  // namespace detail

// Carries out one module task on `conn`; `cache` is only read (by range reads).
template <BusConnection Conn>
runtime::awaitable<std::optional<CacheUpdate>> execute_bus_task(BusTask task, Conn& conn, const ValueCache& cache) {
    detail::BusTaskRunner<Conn> runner{conn, cache};
    co_return co_await std::visit(runner, task);
}

}  // namespace vadu
