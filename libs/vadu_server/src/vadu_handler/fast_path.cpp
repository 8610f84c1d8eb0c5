// Fresh cache hits answered on the requester's thread, from what the handler loop published.

#include "handler_loop.hpp"

namespace vadu_server {

void FastPath::publish(const vadu::ValueCache& cache, CacheTime at) {
    fresh.store(std::make_shared<const vadu::ValueCache>(fresh_part(cache, FRESH_FOR_NEW_TASK, at)),
                std::memory_order_release);
}

namespace {

template <class Task, class Answer, class Debug>
bool answer_from_snapshot(Task& task, const FastPath& fast, Answer answer, Debug debug) {
    if (!cache_may_answer(task)) return false;
    // The count first: a snapshot published before a write's count went back is seen.
    if (fast.non_reads.load(std::memory_order_acquire) != 0) return false;
    const auto snapshot = fast.fresh.load(std::memory_order_acquire);
    if (!snapshot) return false;
    const bool logged = logging::log_enabled(logging::Level::Debug);
    std::string text;
    if (logged) text = debug(task);  // as the loop sees it: not yet answered
    if (!answer(task, *snapshot, FRESH_FOR_NEW_TASK, fast.now())) return false;
    if (logged) logging::log(logging::Level::Debug, detail::kHandlerTarget, "Hander loop got task: Some(" + text + ")");
    return true;
}

}  // namespace

bool answer_fresh(vadu::BusTask& task, const FastPath& fast) {
    return answer_from_snapshot(task, fast, answer_from_cache, vadu::debug_bus_task);
}

bool answer_fresh(vadu::CentralTask& task, const FastPath& fast) {
    return answer_from_snapshot(task, fast, answer_from_cache_net, vadu::debug_central_task);
}

}  // namespace vadu_server
