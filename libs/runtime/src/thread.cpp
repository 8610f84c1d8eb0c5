/*
 * Makes named pthreads with a chosen stack size and carries their outcome back to the waiter. A
 * heap-allocated Call is shared by the handle and the new thread: start_thread() fills it, the
 * thread writes a failure into it, and wait() reads that after joining. Errors in making the
 * thread are stored there too, so they also surface in wait().
 */
#include "runtime/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <system_error>

#include "errors/fatal.hpp"

namespace runtime {

// The thread holds a raw pointer to this object, so it must stay at one address until the join.
// Moving a StartedThread moves only the unique_ptr, not the Call.
struct StartedThread::Call {
    std::function<void()> body;
    std::string name;
    errors::SourceLocation location;
    std::optional<std::string> failure;
    std::optional<ThreadFailure> spawn_failure;
    pthread_t thread{};
    bool joinable = false;
};

namespace {

// Runs the call's body; an exception that leaves it is reported and noted as the failure.
void run_call(StartedThread::Call& call) {
    std::string message;
    try {
        call.body();
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "thread body failed with an exception of an unknown type";
    }
    errors::report_fatal(errors::FatalReport{message, call.location});
    call.failure = std::move(message);
}

void* thread_main(void* arg) {
    auto* call = static_cast<StartedThread::Call*>(arg);
    // Linux limits a thread name to 16 bytes with the terminator and rejects longer ones, hence
    // the cut to 15.
    pthread_setname_np(pthread_self(), call->name.substr(0, 15).c_str());
    run_call(*call);
    return nullptr;
}

ThreadFailure spawn_failed(int error) {
    return {ThreadFailure::Kind::SpawnFailed, std::system_category().message(error)};
}

}  // namespace

StartedThread::StartedThread(std::unique_ptr<Call> call) noexcept : call_(std::move(call)) {}
StartedThread::StartedThread(StartedThread&& other) noexcept = default;

StartedThread::~StartedThread() {
    // Joining comes before call_ is freed, since the thread may still be using it. After wait(),
    // joinable is false and nothing is joined twice.
    if (call_ && call_->joinable) pthread_join(call_->thread, nullptr);
}

errors::Result<void, ThreadFailure> StartedThread::wait() {
    if (call_->spawn_failure) return errors::err(std::move(*call_->spawn_failure));
    if (call_->joinable) {
        pthread_join(call_->thread, nullptr);
        call_->joinable = false;
    }
    // The join orders the thread's write of `failure` before this read, so no lock is needed.
    if (call_->failure) return errors::err(ThreadFailure{ThreadFailure::Kind::Panicked, std::move(*call_->failure)});
    return {};
}

StartedThread start_thread(const std::string& name, std::size_t stack_size, std::function<void()> body,
                           errors::SourceLocation location) {
    auto call = std::make_unique<StartedThread::Call>();
    call->body = std::move(body);
    call->name = name;
    call->location = location;
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) {
        call->spawn_failure = spawn_failed(e);
        return StartedThread(std::move(call));
    }
    int e = pthread_attr_setstacksize(&attr, stack_size);
    // Skipped when the stack size was refused, so `e` keeps the first error and no thread starts
    // with a default stack.
    if (!e) e = pthread_create(&call->thread, &attr, thread_main, call.get());
    pthread_attr_destroy(&attr);
    if (e) {
        call->spawn_failure = spawn_failed(e);
    } else {
        call->joinable = true;
    }
    return StartedThread(std::move(call));
}

errors::Result<void, ThreadFailure> run_on_thread_and_wait(const std::string& name, std::size_t stack_size,
                                                           const std::function<void()>& body,
                                                           errors::SourceLocation location) {
    return start_thread(name, stack_size, body, location).wait();
}

}  // namespace runtime
