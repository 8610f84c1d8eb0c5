#pragma once
// Answering reads from a connection's value cache, and storing what finished bus jobs report.
// A stored outcome (value or bus error) answers a task while read_at + max_age lies in the
// future: 250 ms for a task just taken from the queue, 5 s for tasks that waited behind a job.

#include <chrono>
#include <optional>

#include "vadu/tasks.hpp"
#include "vadu/value_cache.hpp"

namespace vadu_server {

using CacheTime = vadu::CacheClock::time_point;
using CacheAge = vadu::CacheClock::duration;

// The clock by which a handler loop times its cache: the monotonic clock, or a test's.
using CacheClockFn = CacheTime (*)();

inline constexpr CacheAge FRESH_FOR_NEW_TASK = std::chrono::milliseconds(250);
inline constexpr CacheAge FRESH_FOR_WAITING_TASK = std::chrono::seconds(5);

// The stored value or error of a fresh entry; nothing otherwise.
std::optional<vadu::BusResult<std::uint16_t>> read_cached_param(const vadu::UnitCache& unit, vadu::MemType mem,
                                                                vadu::Param param, CacheAge max_age, CacheTime now);

// Words (stopping after the first word with a zero byte under NullByte) or the first error in
// parameter order; nothing when some parameter up to there has no fresh entry.
std::optional<vadu::BusResult<vadu::Words>> read_cached_range(const vadu::UnitCache& unit, vadu::MemType mem,
                                                              std::uint16_t start, std::uint16_t end,
                                                              vadu::StopCondition stop, CacheAge max_age,
                                                              CacheTime now);

// Whether the cache can answer tasks of this kind at all (enquiries and reads).
bool cache_may_answer(const vadu::BusTask& task) noexcept;

// True when the cache answered the task (its reply channel is then used up); false leaves the
// task untouched. A module's task is looked up in its address's record, the central unit's in
// the central unit's own record.
bool answer_from_cache(vadu::BusTask& task, const vadu::ValueCache& cache, CacheAge max_age, CacheTime now);

// Stores the update with `now` as its time, in the record of the unit it names.
void update_cache(vadu::ValueCache& cache, vadu::CacheUpdate update, CacheTime now);

// The entries of `cache` that are still younger than `max_age` at `now` (units without any
// are left out): the same answers as `cache` for tasks asked with that age from `now` on.
vadu::ValueCache fresh_part(const vadu::ValueCache& cache, CacheAge max_age, CacheTime now);

}  // namespace vadu_server
