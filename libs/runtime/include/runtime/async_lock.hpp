/*
 * Each lock keeps its state in plain fields under a short-held std::mutex and pairs them with a
 * Notify. An acquirer reads the epoch, tries to take the lock, and on failure waits for that epoch
 * to pass before trying again. Releasing changes the state first and then wakes the waiters, which
 * compete afresh, so there is no queue and no arrival order. Guards hold a raw pointer to their
 * lock, so the lock must outlive them.
 */
#pragma once
// Asynchronous mutex and reader-writer lock: waiting suspends the coroutine, never the thread.
// Guards are movable RAII objects; dropping one releases the lock.

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/notify.hpp"

namespace runtime {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                // The lock held so far is released before the new one is adopted, so it isn't
                // leaked.
                unlock();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        void unlock() {
            // The pointer is cleared before the release, so a later unlock() or the destructor
            // does nothing.
            if (m_) std::exchange(m_, nullptr)->release();
        }
        bool owns_lock() const noexcept { return m_ != nullptr; }

    private:
        AsyncMutex* m_ = nullptr;
    };

    awaitable<Guard> lock() {
        for (;;) {
            // Must come before the attempt: if epoch 5 is read, the attempt fails and a release
            // then moves it to 6, wait(5) ends at once instead of missing that release.
            const auto seen = notify_.epoch();
            if (try_acquire()) co_return Guard(this);
            co_await notify_.wait(seen);
        }
    }
    Guard try_lock() { return try_acquire() ? Guard(this) : Guard(); }

private:
    bool try_acquire() {
        std::lock_guard lock(mutex_);
        if (locked_) return false;
        locked_ = true;
        return true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            locked_ = false;
        }
        // All waiters wake but one at most wins; the others loop with a fresh epoch.
        notify_.notify_all();
    }

    std::mutex mutex_;
    bool locked_ = false;
    Notify notify_;
};

class AsyncRwLock {
public:
    class ReadGuard {
    public:
        ReadGuard() = default;
        explicit ReadGuard(AsyncRwLock* l) : l_(l) {}
        ReadGuard(ReadGuard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&& o) noexcept {
            if (this != &o) {
                unlock();
                l_ = std::exchange(o.l_, nullptr);
            }
            return *this;
        }
        ~ReadGuard() { unlock(); }
        void unlock() {
            if (l_) std::exchange(l_, nullptr)->release_read();
        }

    private:
        AsyncRwLock* l_ = nullptr;
    };

    class WriteGuard {
    public:
        WriteGuard() = default;
        explicit WriteGuard(AsyncRwLock* l) : l_(l) {}
        WriteGuard(WriteGuard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
        WriteGuard& operator=(WriteGuard&& o) noexcept {
            if (this != &o) {
                unlock();
                l_ = std::exchange(o.l_, nullptr);
            }
            return *this;
        }
        ~WriteGuard() { unlock(); }
        void unlock() {
            if (l_) std::exchange(l_, nullptr)->release_write();
        }

    private:
        AsyncRwLock* l_ = nullptr;
    };

    awaitable<ReadGuard> read() {
        for (;;) {
            const auto seen = notify_.epoch();
            {
                std::lock_guard lock(mutex_);
                // Only an active writer blocks readers; a waiting one leaves no mark, so new
                // readers can still enter ahead of it.
                if (!writer_) {
                    ++readers_;
                    co_return ReadGuard(this);
                }
            }
            co_await notify_.wait(seen);
        }
    }

    awaitable<WriteGuard> write() {
        for (;;) {
            const auto seen = notify_.epoch();
            {
                std::lock_guard lock(mutex_);
                // Holding a ReadGuard while awaiting this blocks forever, as the caller's own
                // count keeps readers_ above zero.
                if (!writer_ && readers_ == 0) {
                    writer_ = true;
                    co_return WriteGuard(this);
                }
            }
            co_await notify_.wait(seen);
        }
    }

private:
    void release_read() {
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --readers_ == 0;
        }
        // Going from 3 readers to 2 lets nobody new in, since writers need zero, so only the last
        // one notifies.
        if (last) notify_.notify_all();
    }
    void release_write() {
        {
            std::lock_guard lock(mutex_);
            writer_ = false;
        }
        notify_.notify_all();
    }

    std::mutex mutex_;
    // Never above zero while writer_ is true.
    std::size_t readers_ = 0;
    bool writer_ = false;
    Notify notify_;
};

}  // namespace runtime
