#pragma once
// The registry's maps. Each sits behind its own blocking reader-writer lock; a map whose write
// section failed counts as damaged, and every later locker stops the program.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "errors/fatal.hpp"
#include "vadu_handler/handler.hpp"
#include "registry.hpp"
#include "connection_handle.hpp"

namespace vadu_server {

template <class Map>
class GuardedMap {
public:
    // fn(const Map&) under the read lock.
    template <class F>
    auto read(F&& fn) const {
        std::shared_lock lock(mutex_);
        check();
        return fn(map_);
    }
    // fn(Map&) under the write lock.
    template <class F>
    auto write(F&& fn) {
        std::unique_lock lock(mutex_);
        check();
        try {
            return fn(map_);
        } catch (...) {
            poisoned_.store(true, std::memory_order_relaxed);
            throw;
        }
    }

    // What every locker checks first, for a caller that uses what it found before without
    // taking the lock again.
    void check() const {
        if (poisoned_.load(std::memory_order_relaxed)) errors::fatal("poison not handled");
    }

private:
    mutable std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    Map map_;
};

class State {
public:
    State();
    const std::uint64_t serial;  // never the same for two registries of the process
    GuardedMap<std::unordered_map<ConnectionHandle, std::shared_ptr<TaskSender>, ConnectionHandleHash>> handlers;
    GuardedMap<std::unordered_map<ConnectionHandle, std::weak_ptr<AgentHandle>, ConnectionHandleHash>> agents;
    CacheClockFn clock = vadu::CacheClock::now;  // of every handler started here
};

// Looks `key` up under the read lock; when absent, creates it under the write lock after a
// second lookup, so two requests that race create one entry.
template <class Map, class Key, class Make>
std::shared_ptr<typename Map::mapped_type::element_type> get_or_insert(GuardedMap<Map>& guarded, const Key& key,
                                                                       Make&& make) {
    auto found = guarded.read([&](const Map& m) -> typename Map::mapped_type {
        auto it = m.find(key);
        return it == m.end() ? nullptr : it->second;
    });
    if (found) return found;
    return guarded.write([&](Map& m) -> typename Map::mapped_type {
        auto it = m.find(key);
        if (it != m.end()) return it->second;
        auto created = make();
        m.emplace(key, created);
        return created;
    });
}

}  // namespace vadu_server
