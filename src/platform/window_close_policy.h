#pragma once

#include <chrono>

namespace qm {

/// Where a close of the main window stands: none asked for, waiting on the page's answer, asking the user, or
/// answered by the user.
enum class CloseAttempt { None, Waiting, Asking, Confirmed, Declined };

/// What a close request does next.
enum class CloseStep {
    /// Brings the question already shown to the front.
    ShowQuestion,
    /// Closes the window without the page.
    CloseWindow,
    /// Asks the page whether it may close.
    AskPage,
};

/// How long the page may take to answer before a further close request closes the window without it: a page
/// stuck in a script never answers, and the engine notices that only after input.
inline constexpr std::chrono::seconds PAGE_CLOSE_ANSWER_TIME { 3 };

/// The step for a close request during `attempt`. `waited` is how long the page has been asked without answering
/// (while waiting), `page_responsive` whether the engine still hears from the page.
CloseStep next_close_step(CloseAttempt attempt, bool page_responsive, std::chrono::steady_clock::duration waited);

}
