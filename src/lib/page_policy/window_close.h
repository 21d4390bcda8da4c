#pragma once

#include "platform/shell.h"

#include <chrono>
#include <functional>
#include <string>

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

/// Closes the main window only as its page agrees: a close request (the window manager's close button) asks the page
/// to unload, and when the page would lose work the user is asked with the shell's close question first. The window is
/// destroyed once closing goes through; exits that do not close the window (signals, an update's install) never ask.
/// A page that has not answered for a while cannot hold the window: the next request closes it. The question speaks
/// the page's language (`texts`). Lives on the main thread, as long as the shell.
class WindowClose {
public:
    WindowClose(Shell&, std::function<PageDialogTexts()> texts);

    /// The window manager asks to close the window.
    void request();
    /// The engine closed the page.
    void page_closed();
    /// The page's unload listener asks `message`: true when the close question takes it (during a close attempt).
    bool page_asks(std::string const& message);
    /// The user answered the close question.
    void answered(bool confirmed);
    /// The page's process has gone: true when that ended a close under way (the window is then destroyed).
    bool end_close_without_page();

private:
    void check_with_page();
    void ask(std::string const& message);

    Shell& m_shell;
    std::function<PageDialogTexts()> m_texts;
    CloseAttempt m_attempt { CloseAttempt::None };
    // When the page was first asked in the current attempt.
    std::chrono::steady_clock::time_point m_waiting_since;
    // The page has no unload listener when the engine closes it within the request.
    bool m_requesting { false };
    bool m_checking { false };
    // The question is the page's own unload question, which waits for the answer.
    bool m_answer_to_page { false };
    // The engine closed the page in this attempt without waiting for its answer: the page's later yes does not
    // make it close the page again.
    bool m_closed_without_answer { false };
};

}
