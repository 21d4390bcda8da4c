/*
 * Chooses the next step of a close request from its arguments alone; no state is kept between
 * calls.
 */
#include "platform/window_close_policy.h"

namespace qm {

CloseStep next_close_step(CloseAttempt attempt, bool page_responsive, std::chrono::steady_clock::duration waited)
{
    switch (attempt) {
    case CloseAttempt::Asking:
        return CloseStep::ShowQuestion;
    case CloseAttempt::Confirmed:
        return CloseStep::CloseWindow;
    case CloseAttempt::Waiting:
        // An unresponsive page loses its say at once; a responsive one is asked again at 2.9 s,
        // not at 3 s.
        if (!page_responsive || waited >= PAGE_CLOSE_ANSWER_TIME)
            return CloseStep::CloseWindow;
        break;
    case CloseAttempt::None:
    case CloseAttempt::Declined:
        break;
    }
    return CloseStep::AskPage;
}

}
