#include "vadu_server/value_cache.hpp"

#include <type_traits>

namespace vadu_server {
namespace {

bool fresh(CacheTime read_at, CacheAge max_age, CacheTime now) { return read_at + max_age > now; }

template <class T, class Tx>
bool answer_slot(const std::optional<vadu::Timed<T>>& slot, Tx& tx, CacheAge max_age, CacheTime now) {
    if (!slot || !fresh(slot->read_at, max_age, now)) return false;
    tx.send(slot->result);
    return true;
}

template <class R, class Tx>
bool answer_with(std::optional<R> r, Tx& tx) {
    if (!r) return false;
    tx.send(std::move(*r));
    return true;
}

bool answer_from_unit(vadu::BusTask& task, const vadu::UnitCache& unit, CacheAge max_age, CacheTime now) {
    return std::visit(
        [&](auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, vadu::TypeEnquire>) {
                return answer_slot(unit.type_enquiry, t.tx, max_age, now);
            } else if constexpr (std::is_same_v<T, vadu::ExtendedEnquire>) {
                return answer_slot(unit.extended_enquiry, t.tx, max_age, now);
            } else if constexpr (std::is_same_v<T, vadu::ReadParam>) {
                return answer_with(read_cached_param(unit, t.mem_type, t.param, max_age, now), t.tx);
            } else if constexpr (std::is_same_v<T, vadu::ReadParamRange>) {
                return answer_with(read_cached_range(unit, t.mem_type, t.param_range.start, t.param_range.end,
                                                     t.stop_condition, max_age, now),
                                   t.tx);
            } else {
                return false;
            }
        },
        task);
}

const vadu::BusAddr* task_addr(const vadu::BusTask& task) {
    return std::visit(
        [](const auto& t) -> const vadu::BusAddr* {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, vadu::TypeEnquire> || std::is_same_v<T, vadu::ExtendedEnquire> ||
                          std::is_same_v<T, vadu::ReadParam> || std::is_same_v<T, vadu::ReadParamRange>) {
                return &t.vadu_addr;
            } else {
                return nullptr;
            }
        },
        task);
}

void store_range(vadu::UnitCache& unit, vadu::MemType mem, std::uint16_t start, std::uint16_t end,
                 const vadu::BusResult<vadu::Words>& result, CacheTime now) {
    auto& params = unit.params(mem);
    if (!result) {
        for (std::uint32_t p = start; p < end; ++p) params.insert_or_assign(static_cast<vadu::Param>(p), vadu::CacheEntry{now, platform::err(result.error())});
        return;
    }
    const auto& words = result.value();
    const std::size_t n = std::min<std::size_t>(words.size(), end > start ? end - start : 0);
    for (std::size_t i = 0; i < n; ++i) {
        params.insert_or_assign(static_cast<vadu::Param>(start + i), vadu::CacheEntry{now, words[i]});
    }
}

// Applies the module variants to `units`, the central ones to `central` when given.
void apply(vadu::ValueCache& cache, vadu::CacheUpdate update, CacheTime now, vadu::UnitCache* central) {
    std::visit(
        [&](auto& u) {
            using U = std::decay_t<decltype(u)>;
            namespace cu = vadu::cache_update;
            if constexpr (std::is_same_v<U, cu::TypeEnquire>) {
                cache.units[u.vadu_addr].type_enquiry = vadu::Timed<std::string>{now, std::move(u.result)};
            } else if constexpr (std::is_same_v<U, cu::ExtendedEnquire>) {
                cache.units[u.vadu_addr].extended_enquiry.emplace(vadu::Timed<vadu::ExtendedDeviceInfo>{now, std::move(u.result)});
            } else if constexpr (std::is_same_v<U, cu::ReadParam>) {
                cache.units[u.vadu_addr].params(u.mem_type).insert_or_assign(u.param, vadu::CacheEntry{now, u.result});
            } else if constexpr (std::is_same_v<U, cu::ReadParamRange>) {
                store_range(cache.units[u.vadu_addr], u.mem_type, u.start, u.end, u.result, now);
            } else if constexpr (std::is_same_v<U, cu::TypeEnquireCentral>) {
                if (central) central->type_enquiry = vadu::Timed<std::string>{now, std::move(u.result)};
            } else if constexpr (std::is_same_v<U, cu::ReadCentralParam>) {
                if (central) central->params(u.mem_type).insert_or_assign(u.param, vadu::CacheEntry{now, u.result});
            } else if constexpr (std::is_same_v<U, cu::ReadCentralParamRange>) {
                if (central) store_range(*central, u.mem_type, u.start, u.end, u.result, now);
            }
        },
        update);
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
        if (!v->ok()) return vadu::BusResult<vadu::Words>(platform::err(v->error()));
        const std::uint16_t w = v->value();
        words.push_back(w);
        if (stop == vadu::StopCondition::NullByte && ((w & 0xFF00) == 0 || (w & 0x00FF) == 0)) break;
    }
    return vadu::BusResult<vadu::Words>(std::move(words));
}

bool answer_from_cache(vadu::BusTask& task, const vadu::ValueCache& cache, CacheAge max_age, CacheTime now) {
    const auto* addr = task_addr(task);
    if (!addr) return false;
    const auto* unit = cache.find_unit(*addr);
    if (!unit) return false;
    return answer_from_unit(task, *unit, max_age, now);
}

bool answer_from_cache_net(vadu::CentralTask& task, const vadu::ValueCache& cache, CacheAge max_age, CacheTime now) {
    return std::visit(
        [&](auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, vadu::ModuleTask>) {
                return answer_from_cache(t.task, cache, max_age, now);
            } else if constexpr (std::is_same_v<T, vadu::TypeEnquireCentral>) {
                return cache.central && answer_slot(cache.central->type_enquiry, t.tx, max_age, now);
            } else if constexpr (std::is_same_v<T, vadu::ReadCentralParam>) {
                return cache.central &&
                       answer_with(read_cached_param(*cache.central, t.mem_type, t.param, max_age, now), t.tx);
            } else if constexpr (std::is_same_v<T, vadu::ReadCentralParamRange>) {
                return cache.central && answer_with(read_cached_range(*cache.central, t.mem_type, t.param_range.start,
                                                                      t.param_range.end, t.stop_condition, max_age,
                                                                      now),
                                                    t.tx);
            } else {
                return false;
            }
        },
        task);
}

void update_cache(vadu::ValueCache& cache, vadu::CacheUpdate update, CacheTime now) {
    apply(cache, std::move(update), now, nullptr);
}

void update_cache_net(vadu::ValueCache& cache, vadu::CacheUpdate update, CacheTime now) {
    if (!cache.central) cache.central.emplace();
    apply(cache, std::move(update), now, &*cache.central);
}

}  // namespace vadu_server
