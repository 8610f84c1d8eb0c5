/*
 * Runs one bus task from start to end over a transport. execute_task picks the TaskRunner overload
 * for the task, which calls a helper that builds the request, awaits the exchange and decodes the
 * reply. The outcome, value or bus error, goes to the requester first and is then handed back as a
 * CacheUpdate when it concerns an enquiry or parameters. Targets split the work: modules are
 * reached with bus frames, the central unit through the transport's own services. The cache is
 * only read here, to choose how many parameters one frame asks for.
 */
#include "vadu/bus_ops.hpp"

#include <algorithm>

#include "errors/fatal.hpp"
#include "text/text.hpp"
#include "vadu/bus_protocol.hpp"

namespace vadu {
namespace {

// One or more ASCII digits after at most one "+", fitting 64 bits.
template <class U>
std::optional<U> decimal(const std::string& text) {
    auto r = text::parse_unsigned<U>(text);
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace

// A payload under three bytes is refused, which type_enquiry reports as InvalidReply; the text
// itself is not parsed here.
std::optional<std::string> parse_type_enquiry_payload(ByteSpan payload) {
    if (payload.size() < 3) return std::nullopt;
    return bytes_to_text(payload);
}

// A zero byte anywhere in the payload selects the full form, whose texts are taken in order:
// device type, variant, option, firmware version, PLC version, serial number. Texts after the
// sixth are ignored. One malformed field rejects the whole payload, so a caller does not see
// partly filled information.
std::optional<ExtendedDeviceInfo> parse_extended_payload(ByteSpan payload) {
    if (payload.size() < 3) return std::nullopt;
    if (std::find(payload.begin(), payload.end(), std::uint8_t{0}) == payload.end()) {
        // The short form: a type-enquiry text that must carry the suffix.
        auto info = parse_type_reply(text::windows1252_to_utf8(payload));
        if (!info || !info->suffix) return std::nullopt;
        return ExtendedDeviceInfo(ExtendedDeviceInfo::Short{info->device_type, info->version, *info->suffix});
    }
    auto pieces = split_nul_texts(payload);
    if (pieces.size() < 6) return std::nullopt;
    ExtendedDeviceInfo::Full full;
    full.device_type = parse_device_type(pieces[0]);
    auto variant = decimal<std::uint8_t>(pieces[1]);
    if (!variant) return std::nullopt;
    full.variant = *variant;
    // An empty option leaves the field at its default; a text that is present but not a number is
    // an error. The PLC version below follows the same rule.
    if (!pieces[2].empty()) {
        auto option = decimal<std::uint16_t>(pieces[2]);
        if (!option) return std::nullopt;
        full.option = *option;
    }
    auto fw = parse_version(pieces[3]);
    if (!fw) return std::nullopt;
    full.fw_ver = *fw;
    if (!pieces[4].empty()) {
        auto plc = parse_version(pieces[4]);
        if (!plc) return std::nullopt;
        full.plc_ver = *plc;
    }
    auto serial = decimal<std::uint64_t>(pieces[5]);
    if (!serial) return std::nullopt;
    full.serial_nr = *serial;
    return ExtendedDeviceInfo(std::move(full));
}

// Requires exactly four digits, so a longer or shorter reply is refused before the conversion
// looks at it.
std::optional<std::uint16_t> parse_word_payload(ByteSpan payload) {
    if (payload.size() != 4) return std::nullopt;
    return hex4_to_u16(payload);
}

// Decides whether a module must be read one parameter per frame. A successful extended enquiry is
// preferred to the plain type enquiry, and cached errors are passed over. With nothing usable in
// the cache the answer is the cautious one, true.
bool needs_single_mode(const UnitCache* unit, MemType mem) noexcept {
    if (!unit) return true;
    std::optional<DeviceType> type;
    Version version;
    if (unit->extended_enquiry && unit->extended_enquiry->result.ok()) {
        const auto& info = unit->extended_enquiry->result.value();
        type = info.device_type();
        version = info.firmware_version();
    } else if (unit->type_enquiry && unit->type_enquiry->result.ok()) {
        if (auto parsed = parse_type_reply(unit->type_enquiry->result.value())) {
            type = parsed->device_type;
            version = parsed->version;
        }
    }
    if (!type) return true;
    // Once a type has been found, RAM is read in groups whatever the model is; the model and
    // firmware checks below concern EEPROM alone.
    if (mem == MemType::Ram) return false;
    if (!type->is_known() || type->is(MODEL_EEPROM_SINGLE_READS)) return true;
    // Damper firmware below 3.86 needs single reads: 3.85 gives true, while 3.86 and 4.0 give
    // false.
    if (type->is(MODEL_DAMPER)) return version.major < 3 || (version.major == 3 && version.minor < 86);
    return false;
}

// A bad range is treated as a broken precondition and goes to errors::fatal, not back to the
// requester as a bus error. As end is exclusive, 16384 is still allowed and makes 16383 the last
// parameter.
void check_param_range(const ParamRange& r) noexcept {
    if (r.is_empty()) errors::fatal("assertion failed: !param_range.is_empty()");
    if (r.end > MAX_PARAMETER + 1) errors::fatal("assertion failed: param_range.end <= MAX_PARAMETER + 1");
}

namespace {

using runtime::awaitable;

// Either half of the word counts: 0x4100 and 0x0041 both match, 0x4142 does not.
bool has_zero_byte(std::uint16_t w) noexcept { return (w & 0xFF00) == 0 || (w & 0x00FF) == 0; }
bool bit_of(std::uint16_t word, Bit bit) noexcept { return ((word >> bit) & 1u) != 0; }

template <class T>
BusResult<T> answer(ReplySender<T>& tx, BusResult<T> result) {
    // The result is passed without a move because it is returned afterwards, for use in the cache
    // update.
    tx.send(result);  // a requester that has gone away is no error
    return result;
}

// One request frame for one reply payload.
awaitable<BusResult<Bytes>> module_exchange(Transport& transport, const BusAddr& addr, Bytes body) {
    // A transport error is passed on unchanged; decode_reply sees a frame only when the exchange
    // itself worked, and its own error then becomes the outcome.
    auto reply = co_await transport.carry_frame(build_frame_payload(Selector{addr}, body), false);
    if (!reply) co_return errors::err(reply.error());
    co_return decode_reply(*reply);
}

// A reply payload of four hexadecimal digits: the word that the module answered.
awaitable<BusResult<std::uint16_t>> module_word(Transport& transport, const BusAddr& addr, Bytes body) {
    auto payload = co_await module_exchange(transport, addr, std::move(body));
    if (!payload) co_return errors::err(payload.error());
    auto word = parse_word_payload(*payload);
    if (!word) co_return errors::err(BusError::InvalidReply);
    co_return *word;
}

awaitable<BusResult<std::uint16_t>> read_word(Transport& transport, const Target& target, MemType mem, Param param) {
    if (const BusAddr* addr = target.module())
        co_return co_await module_word(transport, *addr, read_header(mem, param));
    co_return co_await transport.read_central_param(mem, param);
}

// A module answers the value it now holds; the central unit's is read back.
awaitable<BusResult<WriteReply>> write_word(Transport& transport, const Target& target, MemType mem, Param param,
                                            std::uint16_t value) {
    const BusAddr* addr = target.module();
    if (!addr) co_return co_await transport.write_central_param(mem, param, value);
    auto answered = co_await module_word(transport, *addr, write_header(mem, param, value));
    if (!answered) co_return errors::err(answered.error());
    // A module that answers a different value gives a normal reply with write_successful false,
    // not a bus error. The answered word is what gets reported and cached.
    co_return WriteReply{*answered, *answered == value};
}

// A module sets or clears the bit itself and nothing is read first; the central unit's word is
// read, changed and written (also when nothing changes).
awaitable<BusResult<WriteReply>> write_bit(Transport& transport, const Target& target, MemType mem, Param param,
                                           Bit bit, bool data) {
    std::uint16_t after = 0;
    if (const BusAddr* addr = target.module()) {
        auto word = co_await module_word(transport, *addr, write_bit_body(mem, param, bit, data));
        if (!word) co_return errors::err(word.error());
        after = *word;
    } else {
        auto word = co_await transport.read_central_param(mem, param);
        if (!word) co_return errors::err(word.error());
        // The mask relies on bit being 0 to 15. Setting bit 1 of 0x0005 uses mask 0x0002 and
        // writes 0x0007; clearing bit 0 of the same word writes 0x0004.
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        const auto updated = static_cast<std::uint16_t>(data ? (*word | mask) : (*word & ~mask));
        auto written = co_await transport.write_central_param(mem, param, updated);
        if (!written) co_return errors::err(written.error());
        after = written->data;
    }
    // Success is judged by the one bit, on both roads. Other bits of the answered word may differ
    // from what was there before without making the write count as failed.
    co_return WriteReply{after, bit_of(after, bit) == data};
}

// `count` parameters from `first` with one request: one frame to a module, one command to the
// central unit (count is then 1).
awaitable<BusResult<Words>> read_chunk(Transport& transport, const Target& target, MemType mem, Param first,
                                       std::uint8_t count) {
    const BusAddr* addr = target.module();
    // The central unit's branch does not look at count and returns a single word, so a caller
    // passing more than 1 would skip parameters when it advances by count.
    if (!addr) {
        auto word = co_await transport.read_central_param(mem, first);
        if (!word) co_return errors::err(word.error());
        co_return Words{*word};
    }
    auto payload = co_await module_exchange(transport, *addr, read_range_body(mem, first, count));
    if (!payload) co_return errors::err(payload.error());
    auto bytes = hex_to_bytes(*payload);
    // Each parameter takes two bytes, so a request for 16 must decode to exactly 32. A shorter
    // reply is an error rather than a partial result, which keeps words and parameter numbers in
    // step.
    if (!bytes || bytes->size() != 2u * count) co_return errors::err(BusError::InvalidReply);
    co_return bytes_to_words(*bytes);
}

// A module is read up to 16 parameters per frame when the cache tells what it is, and asked
// again one at a time when it stays silent to the longer request; the central unit is read one
// parameter per command (and a range that is empty gives no words).
awaitable<BusResult<Words>> read_range(Transport& transport, const Target& target, MemType mem, ParamRange range,
                                       StopCondition stop, const ValueCache& cache) {
    const BusAddr* addr = target.module();
    if (addr) check_param_range(range);
    // The cache is consulted once, before the first exchange, and no pointer into it is kept while
    // the exchanges are awaited. The central unit starts in single mode, so the retry below does
    // not apply to it.
    bool single = !addr || needs_single_mode(cache.find_unit(*addr), mem);
    Words words;
    std::uint32_t next = range.start;
    while (next < range.end) {
        // The last group is cut to what remains: the range 256..296 is read as 16, 16 and 8
        // parameters.
        const auto count = static_cast<std::uint8_t>(single ? 1u : std::min<std::uint32_t>(range.end - next, 16u));
        auto chunk = co_await read_chunk(transport, target, mem, static_cast<Param>(next), count);
        if (!chunk) {
            // Only silence to a grouped request is retried. next has not moved yet, so the same
            // parameters are asked for again and the words gathered so far are kept. single stays
            // true for the rest of the range, so a second silence ends the read and the loop
            // cannot retry forever.
            if (chunk.error() == BusError::Silent && !single) {
                single = true;  // the same parameters again, one at a time
                continue;
            }
            co_return errors::err(chunk.error());
        }
        next += count;
        if (stop == StopCondition::NullByte) {
            auto nul = std::find_if(chunk->begin(), chunk->end(), has_zero_byte);
            if (nul != chunk->end()) {
                // The word holding the zero byte is kept as the last one, and the words after it
                // in the same chunk are dropped: 0x4142, 0x4300, 0x4445 gives the first two.
                words.insert(words.end(), chunk->begin(), nul + 1);
                co_return words;
            }
        }
        words.insert(words.end(), chunk->begin(), chunk->end());
    }
    co_return words;
}

// One write per parameter, in order; the first error ends the task (earlier writes stay done).
awaitable<BusResult<WriteRangeReply>> write_range(Transport& transport, const Target& target, MemType mem,
                                                  ParamRange range, const Words& data) {
    check_param_range(range);
    // The shorter of range and data sets the count: 256..260 with three words writes 256, 257 and
    // 258. Surplus words are ignored, and an empty list sends nothing and reports success.
    const std::size_t n = std::min<std::size_t>(range.length(), data.size());
    WriteRangeReply reply{{}, true};
    reply.data.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = co_await write_word(transport, target, mem, static_cast<Param>(range.start + i), data[i]);
        // An error discards the answers collected so far, so the requester and the cache update
        // both receive just the error, even though earlier parameters may have been changed.
        if (!r) co_return errors::err(r.error());
        reply.data.push_back(r->data);
        // One unconfirmed write makes the whole reply unsuccessful, but the loop goes on with the
        // remaining parameters.
        reply.write_successful = reply.write_successful && r->write_successful;
    }
    co_return reply;
}

awaitable<BusResult<std::string>> type_enquiry(Transport& transport, const Target& target) {
    const BusAddr* addr = target.module();
    if (!addr) co_return co_await transport.enquire_central_type();
    auto reply = co_await transport.carry_frame(build_frame_cmd(Selector{*addr}, CMD_TYPE_ENQUIRY), false);
    if (!reply) co_return errors::err(reply.error());
    auto payload = decode_reply(*reply);
    if (!payload) co_return errors::err(payload.error());
    auto text = parse_type_enquiry_payload(*payload);
    if (!text) co_return errors::err(BusError::InvalidReply);
    co_return std::move(*text);
}

awaitable<BusResult<ExtendedDeviceInfo>> extended_enquiry(Transport& transport, const BusAddr& addr) {
    // The extended enquiry is the type-enquiry command given twice in one frame. Either form of
    // payload accepted by parse_extended_payload is a valid answer.
    auto reply =
        co_await transport.carry_frame(build_frame_cmd2(Selector{addr}, CMD_TYPE_ENQUIRY, CMD_TYPE_ENQUIRY), false);
    if (!reply) co_return errors::err(reply.error());
    auto payload = decode_reply(*reply);
    if (!payload) co_return errors::err(payload.error());
    auto info = parse_extended_payload(*payload);
    if (!info) co_return errors::err(BusError::InvalidReply);
    co_return std::move(*info);
}

// Reduces a write's outcome to that of a read, so the cache receives the word the unit answered,
// not the word requested. The success flag is dropped; an error is kept.
BusResult<std::uint16_t> word_of(const BusResult<WriteReply>& r) {
    if (!r) return errors::err(r.error());
    return r->data;
}

BusResult<Words> words_of(const BusResult<WriteRangeReply>& r) {
    if (!r) return errors::err(r.error());
    return r->data;
}

// One overload for each kind of task, all returning the same awaitable type, as std::visit
// requires. A kind added to BusTask without an overload here does not compile. The overloads are
// coroutines that use the runner's members and their task by reference, so both must outlive the
// awaited call.
struct TaskRunner {
    Transport& transport;
    const ValueCache& cache;
    using Out = awaitable<std::optional<CacheUpdate>>;

    Out operator()(GeneralMessage& t) {
        // The frame is moved out of the task, so it cannot be sent a second time from there. Raw
        // messages give no cache update, because their contents are not interpreted.
        answer(t.tx, co_await transport.carry_frame(std::move(t.message), !t.expect_reply));
        co_return std::nullopt;
    }
    Out operator()(Disconnect&) {
        transport.disconnect();
        co_return std::nullopt;
    }
    Out operator()(TypeEnquire& t) {
        // The requester is answered before the update is returned, so it can be awake before the
        // cache holds the new outcome.
        auto r = answer(t.tx, co_await type_enquiry(transport, t.target));
        co_return cache_update::TypeEnquire{t.target, std::move(r)};
    }
    Out operator()(ExtendedEnquire& t) {
        auto r = answer(t.tx, co_await extended_enquiry(transport, t.vadu_addr));
        co_return cache_update::ExtendedEnquire{t.vadu_addr, std::move(r)};
    }
    Out operator()(ReadParam& t) {
        auto r = answer(t.tx, co_await read_word(transport, t.target, t.mem_type, t.param));
        co_return cache_update::ReadParam{t.target, t.mem_type, t.param, std::move(r)};
    }
    Out operator()(ReadParamRange& t) {
        auto r =
            answer(t.tx, co_await read_range(transport, t.target, t.mem_type, t.param_range, t.stop_condition, cache));
        // The update names the range as requested, while a stop condition may have ended the read
        // early. The number of words can therefore be less than end minus start.
        co_return cache_update::ReadParamRange{t.target, t.mem_type, t.param_range.start, t.param_range.end,
                                               std::move(r)};
    }
    Out operator()(WriteParam& t) {
        auto r = answer(t.tx, co_await write_word(transport, t.target, t.mem_type, t.param, t.data));
        co_return cache_update::ReadParam{t.target, t.mem_type, t.param, word_of(r)};
    }
    Out operator()(WriteParamBit& t) {
        auto r = answer(t.tx, co_await write_bit(transport, t.target, t.mem_type, t.param, t.bit, t.data));
        // The update carries the parameter's whole word after the write, not just the bit, so it
        // has the same form as that of a plain read.
        co_return cache_update::ReadParam{t.target, t.mem_type, t.param, word_of(r)};
    }
    Out operator()(WriteParamRange& t) {
        auto r = answer(t.tx, co_await write_range(transport, t.target, t.mem_type, t.param_range, t.data));
        co_return cache_update::ReadParamRange{t.target, t.mem_type, t.param_range.start, t.param_range.end,
                                               words_of(r)};
    }
    Out operator()(GetCentralUnit& t) {
        answer(t.tx, co_await transport.identify_central_unit());
        co_return std::nullopt;
    }
    Out operator()(ReadBusStatus& t) {
        answer(t.tx, co_await transport.read_bus_status());
        co_return std::nullopt;
    }
    Out operator()(ScanCentralUnitVaduAddr& t) {
        answer(t.tx, co_await transport.scan_central_addr(t.vadu_addr));
        co_return std::nullopt;
    }
};

}  // namespace

// The task is taken by value and the runner is a local, so both live in this coroutine's frame
// until the visited overload has finished. transport and cache are references, which the caller
// must keep alive for that time.
awaitable<std::optional<CacheUpdate>> execute_task(BusTask task, Transport& transport, const ValueCache& cache) {
    TaskRunner runner{transport, cache};
    co_return co_await std::visit(runner, task);
}

}  // namespace vadu
