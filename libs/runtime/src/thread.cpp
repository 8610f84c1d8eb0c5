#include "runtime/thread.hpp"

#include <pthread.h>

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

void* thread_main(void* arg) {
    auto* call = static_cast<ThreadCall*>(arg);
    pthread_setname_np(pthread_self(), call->name.substr(0, 15).c_str());
    std::string message;
    try {
        (*call->body)();
        return nullptr;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "thread body failed with an exception of an unknown type";
    }
    errors::report_fatal(errors::FatalReport{message, call->location});
    call->failure = std::move(message);
    return nullptr;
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
    if (call.failure) return errors::err(ThreadFailure{ThreadFailure::Kind::Panicked, std::move(*call.failure)});
    return {};
}

}  // namespace runtime
