#include "lib/page_policy/window_close.h"

#include "platform/log/log.h"

#include <utility>

namespace qm {

namespace {

    // What the page's own unload listeners say when asked as the engine asks them: null when the page lets go,
    // otherwise the text it gives for what would be lost.
    constexpr std::string_view UNLOAD_CHECK_SCRIPT = R"(
        let event;
        try {
            event = document.createEvent("BeforeUnloadEvent");
            event.initEvent("beforeunload", false, true);
        } catch {
            event = new Event("beforeunload", { cancelable: true });
        }
        window.dispatchEvent(event);
        const text = typeof event.returnValue === "string" ? event.returnValue : "";
        return event.defaultPrevented || text !== "" ? text : null;)";

}

CloseStep next_close_step(CloseAttempt attempt, bool page_responsive, std::chrono::steady_clock::duration waited)
{
    switch (attempt) {
    case CloseAttempt::Asking:
        return CloseStep::ShowQuestion;
    case CloseAttempt::Confirmed:
        return CloseStep::CloseWindow;
    case CloseAttempt::Waiting:
        if (!page_responsive || waited >= PAGE_CLOSE_ANSWER_TIME)
            return CloseStep::CloseWindow;
        break;
    case CloseAttempt::None:
    case CloseAttempt::Declined:
        break;
    }
    return CloseStep::AskPage;
}

WindowClose::WindowClose(Shell& shell, std::function<PageDialogTexts()> texts)
    : m_shell(shell)
    , m_texts(std::move(texts))
{
}

bool WindowClose::end_close_without_page()
{
    if (m_attempt == CloseAttempt::None || m_attempt == CloseAttempt::Declined)
        return false;
    log::warn("The page went away while the window was closing; closing it");
    m_shell.destroy_main_window();
    return true;
}

void WindowClose::request()
{
    auto now = m_shell.now();
    switch (next_close_step(m_attempt, m_shell.main_view_responsive(), now - m_waiting_since)) {
    case CloseStep::ShowQuestion:
        m_shell.present_close_question();
        return;
    case CloseStep::CloseWindow:
        if (m_attempt == CloseAttempt::Waiting)
            log::warn("The page does not answer; closing the window without it");
        m_shell.destroy_main_window();
        return;
    case CloseStep::AskPage:
        break;
    }
    if (m_attempt != CloseAttempt::Waiting) {
        m_waiting_since = now;
        m_closed_without_answer = false;
    }
    m_attempt = CloseAttempt::Waiting;
    m_requesting = true;
    m_shell.ask_main_view_to_close();
    m_requesting = false;
}

void WindowClose::page_closed()
{
    // Within the request: the page has no unload listener at all.
    if (m_requesting || m_attempt == CloseAttempt::Confirmed) {
        m_shell.destroy_main_window();
        return;
    }
    // The engine gives the page a few milliseconds to answer and then closes anyway, also after the user declined;
    // a busy page's answer may come too late, so a close that came without the question is checked with the page.
    if (m_attempt == CloseAttempt::Waiting) {
        m_closed_without_answer = true;
        check_with_page();
    }
}

bool WindowClose::page_asks(std::string const& message)
{
    // Leaving the page otherwise than by closing the window keeps the engine's own prompt.
    if (m_attempt != CloseAttempt::Waiting)
        return false;
    m_answer_to_page = true;
    ask(message);
    return true;
}

void WindowClose::check_with_page()
{
    if (m_checking)
        return;
    m_checking = true;
    m_shell.call_in_main_view(UNLOAD_CHECK_SCRIPT, Json::object(), [this](Result<std::optional<std::string>> answer) {
        m_checking = false;
        if (!answer)
            log::warn("The page did not say whether it may close: {}", answer.error());
        if (m_attempt != CloseAttempt::Waiting)
            return;
        if (answer && *answer)
            ask(**answer);
        else
            m_shell.destroy_main_window();
    });
}

void WindowClose::ask(std::string const& message)
{
    m_attempt = CloseAttempt::Asking;
    // The buttons in the language of the page's text above them.
    auto words = m_texts();
    m_shell.show_close_question({ .text = message.empty() ? std::string(words.close_question) : message,
        .cancel = std::string(words.cancel),
        .close = std::string(words.close) });
}

void WindowClose::answered(bool confirmed)
{
    m_attempt = confirmed ? CloseAttempt::Confirmed : CloseAttempt::Declined;
    bool const page_waits = std::exchange(m_answer_to_page, false);
    if (page_waits)
        m_shell.answer_page_unload_question(confirmed);
    // The engine closes the page on the page's yes, unless it has closed it already.
    if (confirmed && (!page_waits || m_closed_without_answer))
        m_shell.destroy_main_window();
}

}
