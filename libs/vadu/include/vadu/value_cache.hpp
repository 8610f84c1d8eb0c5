#pragma once
// The value cache of one bus connection: the latest outcome of every enquiry and parameter
// read or write, each with the instant it was stored (monotonic clock). Outcomes are values
// or bus errors alike. What a finished bus job hands back for it is a CacheUpdate.
//
// The answering and updating rules belong to the connection's handler; the bus operations
// only look records up (the range read learns a module's model and firmware from it).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vadu/devices.hpp"
#include "vadu/errors.hpp"
#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"
#include "vadu/tasks.hpp"

namespace vadu {

using CacheClock = std::chrono::steady_clock;

template <class T>
struct Timed {
    CacheClock::time_point read_at;
    BusResult<T> result;
};

struct CacheEntry {
    CacheClock::time_point read_at;
    BusResult<std::uint16_t> result;
};

struct UnitCache {
    std::optional<Timed<std::string>> type_enquiry;
    std::optional<Timed<ExtendedDeviceInfo>> extended_enquiry;  // stays empty for the central unit
    std::unordered_map<Param, CacheEntry> ram;
    std::unordered_map<Param, CacheEntry> eeprom;

    std::unordered_map<Param, CacheEntry>& params(MemType m) { return m == MemType::Ram ? ram : eeprom; }
    const std::unordered_map<Param, CacheEntry>& params(MemType m) const { return m == MemType::Ram ? ram : eeprom; }
};

struct ValueCache {
    std::unordered_map<BusAddr, UnitCache, BusAddrHash> units;
    UnitCache central;  // the central unit's own record, apart from any bus address

    // The record of `addr`, whatever the age of its contents; nullptr when there is none.
    const UnitCache* find_unit(const BusAddr& addr) const {
        auto it = units.find(addr);
        return it == units.end() ? nullptr : &it->second;
    }
    const UnitCache* find(const Target& target) const {
        const BusAddr* addr = target.module();
        return addr ? find_unit(*addr) : &central;
    }
    // The record of `target`, created empty when there is none.
    UnitCache& record(const Target& target) {
        const BusAddr* addr = target.module();
        return addr ? units[*addr] : central;
    }
};

// What a finished bus job hands back: the latest outcome of an enquiry or of parameters.
namespace cache_update {
struct TypeEnquire {
    Target target;
    BusResult<std::string> result;
};
struct ExtendedEnquire {
    BusAddr vadu_addr;
    BusResult<ExtendedDeviceInfo> result;
};
struct ReadParam {
    Target target;
    MemType mem_type;
    Param param;
    BusResult<std::uint16_t> result;
};
struct ReadParamRange {
    Target target;
    MemType mem_type;
    std::uint16_t start;
    std::uint16_t end;
    BusResult<Words> result;
};
}  // namespace cache_update

using CacheUpdate = std::variant<cache_update::TypeEnquire, cache_update::ExtendedEnquire, cache_update::ReadParam,
                                 cache_update::ReadParamRange>;

}  // namespace vadu
