// The central unit on a gateway: its own commands, the resolution of its bus address, and the
// services that the bus operations use for the central unit's tasks.
#include <algorithm>

#include "vadu/net.hpp"

namespace vadu {
namespace {

// One request for the reply of its layout.
template <class Request>
runtime::awaitable<BusResult<typename Request::Reply>> exchange(NetConnection& conn, Request request) {
    // The request becomes a local of this coroutine, so it stays alive while send_msg is awaited.
    const NetRequest req = std::move(request);
    auto raw = co_await send_msg(conn, req);
    // A failed exchange keeps its own error; a reply that arrives but does not fit the layout
    // becomes VaduNetError below.
    if (!raw) co_return errors::err(raw.error());
    auto reply = parse_reply<typename Request::Reply>(*raw);
    if (!reply) co_return errors::err(BusError::VaduNetError);
    co_return std::move(*reply);
}

// read_bus_status indexes four characters after this test, so the exact length matters as much as
// the digits.
bool is_status_text(const std::string& s) noexcept {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '1'; });
}

// Address and time are written together. A time without an address records a failed resolution,
// which scan_central_addr tells apart from one not yet made.
void store_outcome(NetConnection& conn, std::optional<BusAddr> addr) {
    conn.central_addr.addr = addr;
    conn.central_addr.resolved_at = conn.now();
}

// Minor-level comparisons: the patch number plays no part in choosing the method.
bool at_least(const std::optional<Version>& v, std::uint16_t major, std::uint16_t minor) noexcept {
    // For 1.33 as the limit, 1.33 and 2.0 pass and 1.32 does not. A missing version never passes,
    // so the caller falls back to fixed addresses.
    return v && (v->major > major || (v->major == major && v->minor >= minor));
}

constexpr BusAddr kAt60 = BusAddr::module(0, 60);
constexpr BusAddr kAt63 = BusAddr::module(0, 63);

}  // namespace

// Resolving the address may itself take several exchanges when the cached one is too old.
runtime::awaitable<BusResult<std::uint16_t>> read_central_param(NetConnection& conn, MemType mem, Param param) {
    auto addr = co_await resolve_central_addr(conn);
    if (!addr) co_return errors::err(addr.error());
    auto r = co_await exchange(conn, net_request::ReadParam{mem, gateway_unit(*addr), param});
    if (!r) co_return errors::err(r.error());
    // A silent reply is well formed and still holds a value field, so the flag must be tested
    // before the value is used.
    if (r->silent) co_return errors::err(BusError::Silent);
    co_return r->value;
}

// The write reply says only whether the unit was silent, so the result comes from reading the
// parameter back. Writing 500 and reading 255 gives {255, false}, not an error.
runtime::awaitable<BusResult<WriteReply>> write_central_param(NetConnection& conn, MemType mem, Param param,
                                                              std::uint16_t value) {
    auto addr = co_await resolve_central_addr(conn);
    if (!addr) co_return errors::err(addr.error());
    auto w = co_await exchange(conn, net_request::WriteParam{mem, gateway_unit(*addr), param, value});
    if (!w) co_return errors::err(w.error());
    if (w->silent) co_return errors::err(BusError::Silent);
    // Parameter 1 may move the central unit to another address: find it again.
    if (param == 1) forget_central_addr(conn);
    // An error from here on does not mean that the write failed: it was already answered, only the
    // check is missing.
    auto back = co_await read_central_param(conn, mem, param);
    if (!back) co_return errors::err(back.error());
    co_return WriteReply{*back, *back == value};
}

// Returns the text unparsed. Silence is turned into an error of its own, which
// resolve_central_addr uses to move on to its next candidate.
runtime::awaitable<BusResult<std::string>> gateway_type_enquiry(NetConnection& conn, const BusAddr& addr) {
    auto r = co_await exchange(conn, net_request::TypeEnquiry{gateway_unit(addr)});
    if (!r) co_return errors::err(r.error());
    if (r->silent) co_return errors::err(BusError::Silent);
    co_return std::move(r->text);
}

runtime::awaitable<BusResult<CentralUnitResponse>> central_type_enquiry(NetConnection& conn) {
    // An entry exactly CENTRAL_CACHE_AGE old no longer counts, and the unit is asked again.
    if (conn.central_info && conn.now() < conn.central_info->read_at + CENTRAL_CACHE_AGE) {
        const auto& info = conn.central_info->info;
        co_return CentralUnitResponse{info.device_type, info.version};
    }
    auto r = co_await exchange(conn, net_request::CentralType{});
    if (!r) co_return errors::err(r.error());
    auto info = parse_type_reply(r->text);  // the second text is not used
    if (!info) co_return errors::err(BusError::VaduNetError);
    // Stored only after the text has parsed; a failed enquiry returns earlier and leaves the entry
    // as it was.
    conn.central_info = CentralInfo{*info, conn.now()};
    co_return CentralUnitResponse{info->device_type, info->version};
}

runtime::awaitable<BusResult<BusStatus>> read_bus_status(NetConnection& conn) {
    auto r = co_await exchange(conn, net_request::BusStatus{});
    if (!r) co_return errors::err(r.error());
    const auto& s = r->status;
    if (!is_status_text(s)) co_return errors::err(BusError::VaduNetError);
    // One flag for each character, in order: "0100" sets the second flag only.
    co_return BusStatus{s[0] == '1', s[1] == '1', s[2] == '1', s[3] == '1'};
}

runtime::awaitable<BusResult<BusAddr>> query_central_addr(NetConnection& conn) {
    auto r = co_await exchange(conn, net_request::CentralAddr{});
    if (!r) co_return errors::err(r.error());
    // Taken as it comes, without a range check.
    co_return BusAddr::module(r->group, r->station);
}

// Chooses between asking for the address and trying fixed ones. A central unit at 2.2 is queried,
// at 2.1 or without a version it is looked for at station 60; a gateway is queried from 1.33 and
// otherwise looked for at 63.
CentralAddrMethod central_addr_method(const DeviceType& type, const std::optional<Version>& version) {
    if (type.is(MODEL_CENTRAL_AT_63)) return {false, {kAt63}};
    if (type.is(MODEL_GATEWAY)) {
        if (at_least(version, 1, 33)) return {true, {}};
        return {false, {kAt63}};
    }
    if (type.is(MODEL_CENTRAL_UNIT)) {
        if (at_least(version, 2, 2)) return {true, {}};
        return {false, {kAt60}};
    }
    // Other device types give no hint, so both stations are tried, 60 first.
    return {false, {kAt60, kAt63}};
}

// Clearing the time alone is enough: scan_central_addr then sees a resolution not yet made and
// starts a new one.
void forget_central_addr(NetConnection& conn) noexcept { conn.central_addr.resolved_at.reset(); }

// Uses a fresh cached address, or else the method that fits the central unit's type, and records
// the outcome on each path that ends a new attempt. A recorded failure is not reused here: the
// next call tries again.
runtime::awaitable<BusResult<BusAddr>> resolve_central_addr(NetConnection& conn) {
    // A reference into the connection, so it shows what store_outcome writes, also after an await.
    auto& cached = conn.central_addr;
    if (cached.is_found() && conn.now() < *cached.resolved_at + CENTRAL_CACHE_AGE) co_return *cached.addr;

    // The type comes first because it selects the method and is what the candidates are compared
    // with.
    auto central = co_await central_type_enquiry(conn);
    if (!central) {
        store_outcome(conn, std::nullopt);
        co_return errors::err(central.error());
    }
    auto method = central_addr_method(central->device_type, central->version);
    if (method.query) {
        auto found = co_await query_central_addr(conn);
        // Success and failure are both recorded, while the caller gets the query's own error.
        store_outcome(conn, found ? std::optional<BusAddr>(*found) : std::nullopt);
        co_return found;
    }

    auto& candidates = method.candidates;
    // An address found earlier (older than 20 s by now) is tried first.
    if (cached.is_found() && std::find(candidates.begin(), candidates.end(), *cached.addr) == candidates.end()) {
        // With 60 as the only candidate and 5 found earlier, the order becomes 5, 60. An address
        // already in the list is not added again and keeps its place.
        candidates.insert(candidates.begin(), *cached.addr);
    }
    for (const auto& candidate : candidates) {
        auto text = co_await gateway_type_enquiry(conn, candidate);
        if (!text) {
            // Silence only rules out this candidate; another error ends the whole search.
            if (text.error() == BusError::Silent) continue;
            store_outcome(conn, std::nullopt);
            co_return errors::err(text.error());
        }
        auto parsed = parse_type_reply(*text);
        if (!parsed) continue;
        // Type and version must both agree, so a central unit that reported no version matches no
        // candidate.
        if (central->version && parsed->device_type == central->device_type && parsed->version == *central->version) {
            store_outcome(conn, candidate);
            co_return candidate;
        }
    }
    store_outcome(conn, std::nullopt);
    co_return errors::err(BusError::UnknownCentralVaduAddr);
}

// Answers whether addr is the central unit's address. A known address settles it without bus
// traffic and with no age test; otherwise one resolution is tried, and after a failure addr itself
// is asked.
runtime::awaitable<BusResult<bool>> scan_central_addr(NetConnection& conn, const BusAddr& addr) {
    if (conn.central_addr.is_found()) co_return *conn.central_addr.addr == addr;
    if (!conn.central_addr.resolved_at) {
        auto resolved = co_await resolve_central_addr(conn);
        if (resolved) co_return *resolved == addr;
    }
    // The last resolution failed: ask the address itself.
    auto central = co_await central_type_enquiry(conn);
    if (!central) co_return errors::err(central.error());
    auto text = co_await gateway_type_enquiry(conn, addr);
    if (!text) {
        // These three outcomes mean that the central unit was not recognised at this address,
        // which is an answer; other errors go to the caller.
        switch (text.error()) {
            case BusError::Silent:
            case BusError::DoubleAddressing:
            case BusError::InvalidReply:
                co_return false;
            default:
                co_return errors::err(text.error());
        }
    }
    auto parsed = parse_type_reply(*text);
    if (!parsed) co_return errors::err(BusError::InvalidReply);
    // Only the type is compared here, without the version that resolve_central_addr also requires.
    if (parsed->device_type != central->device_type) co_return false;
    // Later scans are answered from this entry, and it replaces the recorded failure.
    store_outcome(conn, addr);
    co_return true;
}

runtime::awaitable<BusResult<std::string>> enquire_central_type(NetConnection& conn) {
    auto addr = co_await resolve_central_addr(conn);
    if (!addr) co_return errors::err(addr.error());
    // An error in text is held back until the cached address has been checked below.
    auto text = co_await gateway_type_enquiry(conn, *addr);
    auto central = co_await central_type_enquiry(conn);
    if (central) {
        // An address that no longer answers with the central unit's type is forgotten.
        std::optional<DeviceInfo> parsed;
        if (text) parsed = parse_type_reply(*text);
        // A failed or unreadable enquiry leaves parsed empty and so also drops the address. If the
        // central unit's own type is unavailable, there is nothing to compare and the address
        // stays.
        if (!parsed || parsed->device_type != central->device_type) forget_central_addr(conn);
    }
    co_return text;
}

// The central unit's services of the gateway road, by the commands above.

runtime::awaitable<BusResult<CentralUnitResponse>> NetConnection::identify_central_unit() {
    return central_type_enquiry(*this);
}

runtime::awaitable<BusResult<std::uint16_t>> NetConnection::read_central_param(MemType mem, Param param) {
    // The vadu:: prefix is needed: inside the class the plain name finds this member, not the free
    // function.
    return vadu::read_central_param(*this, mem, param);
}

runtime::awaitable<BusResult<WriteReply>> NetConnection::write_central_param(MemType mem, Param param,
                                                                             std::uint16_t value) {
    return vadu::write_central_param(*this, mem, param, value);
}

runtime::awaitable<BusResult<std::string>> NetConnection::enquire_central_type() {
    return vadu::enquire_central_type(*this);
}

runtime::awaitable<BusResult<BusStatus>> NetConnection::read_bus_status() { return vadu::read_bus_status(*this); }

runtime::awaitable<BusResult<bool>> NetConnection::scan_central_addr(const BusAddr& addr) {
    return vadu::scan_central_addr(*this, addr);
}

}  // namespace vadu
