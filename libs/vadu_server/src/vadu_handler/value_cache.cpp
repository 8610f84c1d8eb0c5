/*
 * Looks up tasks in a connection's value cache, stores the outcomes of finished jobs, and extracts
 * the entries young enough for a snapshot. A lookup finds the unit's record, checks the entry's
 * age and sends the stored outcome through the task's own reply channel; without a fresh entry the
 * channel stays unused and the task can still go to the bus. The time comes in as an argument and
 * no lock is taken here, so callers must hold the cache's lock where it is shared.
 */
#include "vadu_handler/value_cache.hpp"

#include <type_traits>

#include "errors/overloaded.hpp"

namespace vadu_server {
namespace {

using errors::Overloaded;

// The limit itself is already too old: with a maximum age of 250 ms, an entry read at 1000 ms
// answers at 1249 ms but not at 1250 ms.
bool fresh(CacheTime read_at, CacheAge max_age, CacheTime now) { return read_at + max_age > now; }

template <class T, class Tx>
bool answer_slot(const std::optional<vadu::Timed<T>>& slot, Tx& tx, CacheAge max_age, CacheTime now) {
    if (!slot || !fresh(slot->read_at, max_age, now)) return false;
    tx.send(slot->result);
    return true;
}

// Only a missing entry makes this false. A cached bus error is an outcome like any other and is
// sent as the answer.
template <class R, class Tx>
bool answer_with(std::optional<R> r, Tx& tx) {
    if (!r) return false;
    tx.send(std::move(*r));
    return true;
}

void store_range(vadu::UnitCache& unit, vadu::MemType mem, std::uint16_t start, std::uint16_t end,
                 const vadu::BusResult<vadu::Words>& result, CacheTime now) {
    auto& params = unit.params(mem);
    if (!result) {
        // A failed range read gives no outcome per parameter, so the error is stored under each
        // one in the range, and a later read of any of them gets it while it is fresh.
        for (std::uint32_t p = start; p < end; ++p)
            params.insert_or_assign(static_cast<vadu::Param>(p), vadu::CacheEntry{now, errors::err(result.error())});
        return;
    }
    const auto& words = result.value();
    // A read may return fewer words than the range holds: with start 10, end 20 and four words,
    // parameters 10 to 13 are stored and 14 to 19 keep their old entries. An empty or reversed
    // range gives 0 instead of a negative difference turned into a huge count.
    const std::size_t n = std::min<std::size_t>(words.size(), end > start ? end - start : 0);
    for (std::size_t i = 0; i < n; ++i) {
        params.insert_or_assign(static_cast<vadu::Param>(start + i), vadu::CacheEntry{now, words[i]});
    }
}

}  // namespace

std::optional<vadu::BusResult<std::uint16_t>> read_cached_param(const vadu::UnitCache& unit, vadu::MemType mem,
                                                                vadu::Param param, CacheAge max_age, CacheTime now) {
    const auto& params = unit.params(mem);
    auto it = params.find(param);
    if (it == params.end() || !fresh(it->second.read_at, max_age, now)) return std::nullopt;
    return it->second.result;
}

std::optional<vadu::BusResult<vadu::Words>> read_cached_range(const vadu::UnitCache& unit, vadu::MemType mem,
                                                              std::uint16_t start, std::uint16_t end,
                                                              vadu::StopCondition stop, CacheAge max_age,
                                                              CacheTime now) {
    vadu::Words words;
    for (std::uint32_t p = start; p < end; ++p) {
        auto v = read_cached_param(unit, mem, static_cast<vadu::Param>(p), max_age, now);
        if (!v) return std::nullopt;
        // The first error answers the whole range, so the parameters after it need no entry.
        if (!v->ok()) return vadu::BusResult<vadu::Words>(errors::err(v->error()));
        const std::uint16_t w = v->value();
        words.push_back(w);
        // Either byte ends the text, and the word holding it is kept: 0x4142, 0x4300 stops after
        // the second word, whose low byte is zero.
        if (stop == vadu::StopCondition::NullByte && ((w & 0xFF00) == 0 || (w & 0x00FF) == 0)) break;
    }
    return vadu::BusResult<vadu::Words>(std::move(words));
}

// Must name the same kinds that answer_from_cache can answer. A kind answered there but missing
// here would be counted in non_reads on sending and never given back, since the loop lowers the
// count only when a job ends; requesters would then get no more answers from the snapshot.
bool cache_may_answer(const vadu::BusTask& task) noexcept {
    return std::holds_alternative<vadu::TypeEnquire>(task) || std::holds_alternative<vadu::ExtendedEnquire>(task) ||
           std::holds_alternative<vadu::ReadParam>(task) || std::holds_alternative<vadu::ReadParamRange>(task);
}

bool answer_from_cache(vadu::BusTask& task, const vadu::ValueCache& cache, CacheAge max_age, CacheTime now) {
    return std::visit(
        Overloaded{
            [&](vadu::TypeEnquire& t) {
                const auto* unit = cache.find(t.target);
                return unit && answer_slot(unit->type_enquiry, t.tx, max_age, now);
            },
            [&](vadu::ExtendedEnquire& t) {
                const auto* unit = cache.find_unit(t.vadu_addr);
                return unit && answer_slot(unit->extended_enquiry, t.tx, max_age, now);
            },
            [&](vadu::ReadParam& t) {
                const auto* unit = cache.find(t.target);
                return unit && answer_with(read_cached_param(*unit, t.mem_type, t.param, max_age, now), t.tx);
            },
            [&](vadu::ReadParamRange& t) {
                const auto* unit = cache.find(t.target);
                return unit && answer_with(read_cached_range(*unit, t.mem_type, t.param_range.start, t.param_range.end,
                                                             t.stop_condition, max_age, now),
                                           t.tx);
            },
            [](auto&) { return false; },
        },
        task);
}

void update_cache(vadu::ValueCache& cache, vadu::CacheUpdate update, CacheTime now) {
    namespace cu = vadu::cache_update;
    // There is no catch-all branch, so a new kind of update does not compile until it is handled
    // here.
    std::visit(
        Overloaded{
            [&](cu::TypeEnquire& u) {
                cache.record(u.target).type_enquiry = vadu::Timed<std::string>{now, std::move(u.result)};
            },
            [&](cu::ExtendedEnquire& u) {
                cache.units[u.vadu_addr].extended_enquiry.emplace(
                    vadu::Timed<vadu::ExtendedDeviceInfo>{now, std::move(u.result)});
            },
            [&](cu::ReadParam& u) {
                cache.record(u.target).params(u.mem_type).insert_or_assign(u.param, vadu::CacheEntry{now, u.result});
            },
            [&](cu::ReadParamRange& u) {
                store_range(cache.record(u.target), u.mem_type, u.start, u.end, u.result, now);
            },
        },
        update);
}

namespace {

template <class Slot>
Slot fresh_slot(const Slot& slot, CacheAge max_age, CacheTime now) {
    if (slot && fresh(slot->read_at, max_age, now)) return slot;
    return std::nullopt;
}

// The unit's fresh entries; false when it has none.
bool copy_fresh(const vadu::UnitCache& from, vadu::UnitCache& to, CacheAge max_age, CacheTime now) {
    to.type_enquiry = fresh_slot(from.type_enquiry, max_age, now);
    to.extended_enquiry = fresh_slot(from.extended_enquiry, max_age, now);
    for (auto mem : {vadu::MemType::Ram, vadu::MemType::Eeprom}) {
        for (const auto& [param, entry] : from.params(mem)) {
            if (fresh(entry.read_at, max_age, now)) to.params(mem).emplace(param, entry);
        }
    }
    // The result tells fresh_part whether the copy is worth keeping, so a further kind of cached
    // entry has to be added to this test as well as copied above.
    return to.type_enquiry || to.extended_enquiry || !to.ram.empty() || !to.eeprom.empty();
}

}  // namespace

vadu::ValueCache fresh_part(const vadu::ValueCache& cache, CacheAge max_age, CacheTime now) {
    vadu::ValueCache out;
    for (const auto& [addr, unit] : cache.units) {
        vadu::UnitCache copy;
        if (copy_fresh(unit, copy, max_age, now)) out.units.emplace(addr, std::move(copy));
    }
    // The central unit's record is a plain member and not a map entry, so it stays in the result
    // even when empty and the return value is not needed.
    copy_fresh(cache.central, out.central, max_age, now);
    return out;
}

}  // namespace vadu_server
