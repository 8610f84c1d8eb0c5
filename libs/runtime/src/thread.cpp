#include "runtime/thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <system_error>

#include "errors/fatal.hpp"

namespace runtime {
namespace {

struct ThreadCall {
    const std::function<void()>* body;
    std::string name;
    errors::SourceLocation location;
    std::optional<std::string> failure;
};

// Runs the call's body; an exception that leaves it is reported and noted as the failure.
void run_call(ThreadCall& call) {
    std::string message;
    try {
        (*call.body)();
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
    auto* call = static_cast<ThreadCall*>(arg);
    pthread_setname_np(pthread_self(), call->name.substr(0, 15).c_str());
    run_call(*call);
    return nullptr;
}

errors::Result<void, ThreadFailure> outcome(ThreadCall& call) {
    if (call.failure) return errors::err(ThreadFailure{ThreadFailure::Kind::Panicked, std::move(*call.failure)});
    return {};
}

ThreadFailure spawn_failed(int error) {
    return {ThreadFailure::Kind::SpawnFailed, std::system_category().message(error)};
}

}  // namespace

errors::Result<void, ThreadFailure> run_on_thread_and_wait(const std::string& name, std::size_t stack_size,
                                                           const std::function<void()>& body,
                                                           errors::SourceLocation location) {
    ThreadCall call{&body, name, location, std::nullopt};
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) return errors::err(spawn_failed(e));
    int e = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (!e) e = pthread_create(&thread, &attr, thread_main, &call);
    pthread_attr_destroy(&attr);
    if (e) return errors::err(spawn_failed(e));
    pthread_join(thread, nullptr);
    return outcome(call);
}

bool main_stack_holds(std::size_t stack_size) noexcept {
    if (::gettid() != ::getpid()) return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= stack_size;
}

errors::Result<void, ThreadFailure> run_with_stack_and_wait(const std::string& name, std::size_t stack_size,
                                                            const std::function<void()>& body,
                                                            errors::SourceLocation location) {
    if (!main_stack_holds(stack_size)) return run_on_thread_and_wait(name, stack_size, body, location);
    ThreadCall call{&body, name, location, std::nullopt};
    run_call(call);
    return outcome(call);
}

}  // namespace runtime
