#pragma once
// A cache clock that a test moves on by hand: the monotonic clock plus a skew. Handed to the
// registry (make_state(TestCacheClock::now)), it lets a test age the cache without sleeping.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "vadu_handler/value_cache.hpp"

struct TestCacheClock {
    static vadu_server::CacheTime now() { return vadu::CacheClock::now() + std::chrono::nanoseconds(skew_ns.load()); }
    static void advance(vadu_server::CacheAge d) {
        skew_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }
    static inline std::atomic<std::int64_t> skew_ns{0};
};

// A cache clock that stands still: a value read once stays fresh however long the test's next
// request takes to come on a loaded machine. For the checks that a second read is answered
// from the cache; the cache's age limit itself is checked with TestCacheClock.
struct StoppedCacheClock {
    static vadu_server::CacheTime now() {
        static const vadu_server::CacheTime start = vadu::CacheClock::now();
        return start;
    }
};
