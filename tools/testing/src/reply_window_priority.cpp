#include "vadu_testing/reply_window_priority.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace vadu_testing {
namespace {

bool set_policy(pid_t tid, int policy, int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return ::sched_setscheduler(tid, policy, &p) == 0;
}

// The ids of this process's threads, as /proc/self/task lists them.
std::vector<pid_t> process_threads() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string name = e.path().filename().string();
        char* end = nullptr;
        const long tid = std::strtol(name.c_str(), &end, 10);
        if (end != name.c_str() && *end == '\0' && tid > 0) out.push_back(static_cast<pid_t>(tid));
    }
    return out;
}

}  // namespace

ReplyWindowPriority::ReplyWindowPriority() {
    old_policy_ = ::sched_getscheduler(0);
    sched_param old{};
    if (old_policy_ < 0 || ::sched_getparam(0, &old) != 0) return;
    old_priority_ = old.sched_priority;
    if (old_policy_ == SCHED_FIFO || old_policy_ == SCHED_RR) {
        raised_ = true;  // already real-time, and the threads started from here are too
        return;
    }
    const int lowest = ::sched_get_priority_min(SCHED_FIFO);
    // This thread first: where it may not, no other thread may either. Threads that this one
    // or another raised thread starts from now on inherit the policy.
    if (!set_policy(0, SCHED_FIFO, lowest)) return;
    raised_ = changed_ = true;
    const pid_t self = ::gettid();
    for (pid_t tid : process_threads()) {
        if (tid != self) set_policy(tid, SCHED_FIFO, lowest);
    }
}

ReplyWindowPriority::~ReplyWindowPriority() {
    if (!changed_) return;
    for (pid_t tid : process_threads()) set_policy(tid, old_policy_, old_priority_);
}

}  // namespace vadu_testing
