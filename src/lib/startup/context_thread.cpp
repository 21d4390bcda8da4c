/*
 * Builds the application context on a temporary thread with a stack of 8 MiB, while the caller
 * waits for it. The job struct carries the builder in and the context out.
 */
#include "lib/startup/context_thread.h"

#include "common/fatal.h"
#include "platform/os/os_error.h"

#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace qm {

namespace {

    constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

    // The context is optional because it does not exist until the builder has returned.
    struct ContextJob {
        std::function<AppContext()> build;
        std::optional<AppContext> context;
    };

    void* run_context_job(void* argument)
    {
        auto& job = *static_cast<ContextJob*>(argument);
        pthread_setname_np(pthread_self(), "app-context");
        try {
            job.context = job.build();
        } catch (...) {
            constexpr char MESSAGE[] = "the generated application context failed during its creation\n";
            ::write(STDERR_FILENO, MESSAGE, sizeof(MESSAGE) - 1);
            // Ends the process at once, without exit handlers or static destructors.
            _exit(FATAL_EXIT_CODE);
        }
        return nullptr;
    }

}

AppContext build_context_on_own_thread(std::function<AppContext()> build)
{
    // Lives on the caller's stack, which works because the caller joins the thread before
    // returning.
    ContextJob job { .build = std::move(build), .context = std::nullopt };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    // The pthread calls return their error number instead of setting errno, so it is kept for the
    // message.
    int failed = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_SIZE);
    if (!failed)
        failed = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (failed)
        fatal("unable to create thread with 8MiB stack: " + os_error_text(failed));
    pthread_join(thread, nullptr);
    // Filled whenever this is reached, as a failed build ends the process.
    return std::move(*job.context);
}

}
