#pragma once
// The shell's managed state: the window table behind an asynchronous mutex, the CLI server's
// record behind a plain mutex, and the server state that the setup step registers without a
// lock. The start-up registers the first two (window table first); no task holds both locks.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop_ipc/types.hpp"
#include "desktop_app/app.hpp"
#include "runtime/async_lock.hpp"
#include "errors/fatal.hpp"

namespace vadu_server::http {
class Server;
}

namespace desktop_shell {

// --- The window table ------------------------------------------------------------------------

// Labels ("1" first, never handed out twice) to the configuration of every window built so far;
// entries stay when windows close.
struct WindowStateInner {
    std::map<std::string, desktop_ipc::WindowConfig> configs;
    std::uint64_t next_id = 0;  // the number of the last label handed out
};

// `inner` is read and changed only by the holder of `mutex`; a window build holds it from
// choosing the label until the window exists.
struct WindowState {
    runtime::AsyncMutex mutex;
    WindowStateInner inner;
};

// --- A plain mutex that remembers a holder's failure -----------------------------------------

// A holder that leaves by an exception poisons the mutex; lock_unpoisoned then stops the
// program with "Poison not handled".
template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), failures_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept = default;
        ~Guard() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > failures_) owner_->poisoned_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        bool poisoned() const { return owner_->poisoned_; }

    private:
        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int failures_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}

    Guard lock() { return Guard(*this); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // under mutex_
    T value_;
};

template <class T>
typename PoisonMutex<T>::Guard lock_unpoisoned(PoisonMutex<T>& mutex,
                                               errors::SourceLocation location = errors::SourceLocation::current()) {
    auto guard = mutex.lock();
    if (guard.poisoned()) errors::fatal("Poison not handled", location);
    return guard;
}

// --- The CLI server's record -----------------------------------------------------------------

// The accept loop of one CLI server, as its record sees it.
struct CliServerTask {
    std::atomic<bool> finished{false};
    std::function<void()> abort;  // ends the accept loop (closing the listener); may be empty
};

// Empty, or one server: its accept-loop task and the address it is bound to. A server whose
// loop ended by itself stays recorded with a finished task and counts as absent.
class CliServer {
public:
    struct Running {
        std::shared_ptr<CliServerTask> task;
        std::string address;  // "127.0.0.1:<port>"
    };

    // With the record's lock held: starts a server unless a live one is recorded. On failure
    // (logged) the record stays as it was.
    void start(const desktop_app::App& app);
    // Ends the recorded server's accept loop, if any, and empties the record.
    void stop();

    bool running() const;
    // The address of a live server.
    std::optional<std::string> live_address() const;

    std::optional<Running> server;
};

using CliServerState = PoisonMutex<CliServer>;

// --- The server state ------------------------------------------------------------------------

// Made once by the setup step and never changed; read without a lock.
struct VaduServerState {
    std::string auth_token;                // standard base64 with padding of the 32 token bytes: 44 characters
    std::string server_address;            // "127.0.0.1:<port>"
    std::shared_future<void> server_task;  // the blocking-pool job that runs the HTTP server
    std::shared_ptr<vadu_server::http::Server> server;

    // Draws the token, binds the HTTP API server on 127.0.0.1 with a port the system chooses,
    // and hands it to the blocking pool, as vadu-api-host does. A bind failure (logged by the
    // server) is fatal.
    static std::shared_ptr<VaduServerState> create();
};

// The server state; waits while the setup step has not registered it yet (a command that
// arrives that early runs once it is there).
runtime::awaitable<const VaduServerState*> server_state(const desktop_app::App& app);

}  // namespace desktop_shell
