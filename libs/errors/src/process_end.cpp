/*
 * Keeps a mutex-guarded list of hooks; the first caller to end the process takes the whole list
 * and runs it, and later callers go straight to the flush and _exit.
 */
#include "errors/process_end.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace errors {
namespace {

std::mutex& hooks_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> h;
    return h;
}

std::atomic<bool> ending{false};

}  // namespace

void on_process_end(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex());
    hooks().push_back(std::move(hook));
}

void end_process(int code) noexcept {
    if (!ending.exchange(true)) {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard lock(hooks_mutex());
            // Taking the list out lets hooks run without the mutex, so one that calls
            // on_process_end does not deadlock; a hook added then is not run.
            run.swap(hooks());
        }
        for (auto& hook : run) {
            try {
                if (hook) hook();
            } catch (...) {}
        }
    }
    try {
        std::cout.flush();
        std::cerr.flush();
    } catch (...) {}
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace errors
