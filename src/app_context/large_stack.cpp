#include "app_context/large_stack.hpp"

#include <exception>
#include <optional>

namespace corvane::app_context {
namespace {

struct Job {
    const AssetTable* assets;
    const ContextBuilder* builder;
    std::optional<common::Result<AppContext>> outcome;
};

void* run_job(void* raw) {
    auto* job = static_cast<Job*>(raw);
    constexpr std::string_view prefix = "building the application context failed: ";
    try {
        auto built = (*job->builder)(*job->assets);
        if (built)
            job->outcome.emplace(std::move(built));
        else
            job->outcome.emplace(common::fail(std::string(prefix) + built.error()));
    } catch (const std::exception& e) {
        job->outcome.emplace(common::fail(std::string(prefix) + e.what()));
    } catch (...) {
        job->outcome.emplace(common::fail(std::string(prefix) + "unknown error"));
    }
    return nullptr;
}

}  // namespace

common::Result<AppContext> build_context_on_large_stack(const AssetTable& assets,
                                                        const ContextBuilder& builder,
                                                        ThreadCreateFn create) {
    const std::string cannot_start = "unable to create thread with 8MiB stack";
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return common::fail(cannot_start);
    Job job{&assets, &builder, std::nullopt};
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                   create(&thread, &attr, &run_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started)
        return common::fail(cannot_start);
    pthread_join(thread, nullptr);
    return std::move(*job.outcome);
}

}  // namespace corvane::app_context
