/*
 * Checks next_close_step, which picks what to do on a request to close a window from three values:
 * how far the last attempt got, whether the engine finds the page responsive, and how long the
 * page has kept silent.
 */
#include "lib/page_policy/window_close.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    using namespace std::chrono_literals;

    TEST(WindowClosePolicy, ARequestStepsByTheAttemptAndThePagesSilence)
    {
        struct Case {
            CloseAttempt attempt;
            bool responsive;
            std::chrono::steady_clock::duration waited;
            CloseStep step;
        };
        // The time counts only while Waiting: after 10s, Declined still asks the page and Asking
        // still shows the question. The limit of 3s is inclusive, so 2999ms asks again and 3s
        // closes. An unresponsive page that is being waited for gets no such delay and closes at
        // 0s.
        Case const cases[] = {
            { CloseAttempt::None, true, 0s, CloseStep::AskPage },
            { CloseAttempt::Declined, true, 10s, CloseStep::AskPage },
            { CloseAttempt::Asking, true, 10s, CloseStep::ShowQuestion },
            { CloseAttempt::Confirmed, true, 0s, CloseStep::CloseWindow },
            // The page is asked again while it may still answer.
            { CloseAttempt::Waiting, true, 0s, CloseStep::AskPage },
            { CloseAttempt::Waiting, true, 2999ms, CloseStep::AskPage },
            // A page stuck in a script answers nothing, and the engine may still think it responsive.
            { CloseAttempt::Waiting, true, 3s, CloseStep::CloseWindow },
            { CloseAttempt::Waiting, true, 60s, CloseStep::CloseWindow },
            { CloseAttempt::Waiting, false, 0s, CloseStep::CloseWindow },
        };
        for (auto const& entry : cases)
            EXPECT_EQ(next_close_step(entry.attempt, entry.responsive, entry.waited), entry.step)
                << static_cast<int>(entry.attempt) << " " << entry.responsive << " "
                << std::chrono::duration_cast<std::chrono::milliseconds>(entry.waited).count() << " ms";
    }

}
}
