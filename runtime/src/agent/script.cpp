/*
 * Turns a user message into a Script and, once the run has its tool outcomes, into the answer text
 * that is streamed back. parse_script walks the message line by line: a line that begins with `!`
 * and reads as a directive sets a field or adds a tool step, and other non-empty lines are kept as
 * prose. compose_answer builds the markdown from that same Script, and split_into_deltas cuts the
 * result into pieces. The functions share no state; the Script carries what they need.
 */
#include "agent/script.h"

#include "common/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    // Splits "word rest of line" at its first blank.
    std::pair<std::string_view, std::string_view> first_word(std::string_view text)
    {
        // Leading blanks go first, or the search would stop at position 0 and give an empty word.
        text = trim(text);
        auto blank = text.find_first_of(" \t");
        if (blank == std::string_view::npos)
            return { text, {} };
        return { text.substr(0, blank), trim(text.substr(blank)) };
    }

    // A directive is a single line, so a line break in its text is written as a backslash and an
    // n. Other backslashes stay as they are, including one at the very end of the text.
    std::string unescape_newlines(std::string_view text)
    {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                result += '\n';
                ++i;
            } else {
                result += text[i];
            }
        }
        return result;
    }

    // A gate's name becomes part of a file name in the data folder, so it is a plain word.
    bool is_gate_name(std::string_view name)
    {
        // A name that fails this test, such as one with a dot or a slash, leaves its `!gate` line
        // as prose.
        return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
    }

    // Reads one directive line; false when the line is ordinary text.
    bool read_directive(std::string_view line, Script& script)
    {
        // Drops the `!`, which the caller has already checked for. The plain flags need an empty
        // rest, so `!slow down` stays prose.
        auto [word, rest] = first_word(line.substr(1));
        if (word == "slow" && rest.empty()) {
            script.slow = true;
        } else if (word == "long" && rest.empty()) {
            script.long_answer = true;
        } else if (word == "hold" && rest.empty()) {
            script.hold = true;
        } else if (word == "gate" && is_gate_name(rest)) {
            script.gate = std::string(rest);
        } else if (word == "answer" && !rest.empty()) {
            script.exact_answer = unescape_newlines(rest);
        } else if (word == "fail") {
            script.failure = rest.empty() ? "The scripted run failed as asked." : std::string(rest);
            // Marks where the failure falls among the steps: for `!read a`, `!fail`, `!read b` it
            // is 1, so the first read runs and the second does not. A later `!fail` replaces both
            // the message and the mark.
            script.tools_before_failure = script.tools.size();
        } else if ((word == "read") && !rest.empty()) {
            script.tools.push_back({ ToolStep::Kind::Read, std::string(rest), {}, {} });
        } else if (word == "write" && !rest.empty()) {
            auto [path, text] = first_word(rest);
            script.tools.push_back({ ToolStep::Kind::Write, std::string(path), unescape_newlines(text), {} });
        } else if (word == "edit" && !rest.empty()) {
            auto [path, change] = first_word(rest);
            // The first `=>` divides the old text from the new: `!edit a.txt x => y` gives the
            // path `a.txt`, the text `x` and the replacement `y`. Without an arrow the line is
            // refused before a step is added.
            auto arrow = change.find("=>");
            if (arrow == std::string_view::npos)
                return false;
            script.tools.push_back({ ToolStep::Kind::Edit, std::string(path),
                unescape_newlines(trim(change.substr(0, arrow))), unescape_newlines(trim(change.substr(arrow + 2))) });
        } else if (word == "shell" && !rest.empty()) {
            script.tools.push_back({ ToolStep::Kind::Shell, {}, std::string(rest), {} });
        } else if (word == "search" && !rest.empty()) {
            script.tools.push_back({ ToolStep::Kind::Search, {}, std::string(rest), {} });
        } else if (word == "task") {
            script.tools.push_back(
                { ToolStep::Kind::Task, {}, rest.empty() ? "Look around the project" : std::string(rest), {} });
        } else if (word == "mcp" && !rest.empty()) {
            auto [server, call] = first_word(rest);
            // Splitting twice leaves the arguments as one text: `!mcp files read a b` has the
            // server `files`, the tool `read` and the arguments `a b`.
            auto [tool, arguments] = first_word(call);
            if (tool.empty())
                return false;
            script.tools.push_back(
                { ToolStep::Kind::Mcp, std::string(server), std::string(tool), std::string(arguments) });
        } else {
            return false;
        }
        return true;
    }

    // "/skill global/name" or "/skill project/name"; the line stays part of the prose.
    std::optional<SkillLine> read_skill_line(std::string_view line)
    {
        auto [word, rest] = first_word(line);
        auto slash = rest.find('/');
        // A blank in the rest means that more text follows the name, and then this is no skill
        // line. Only the first slash divides, so `global/a/b` has the name `a/b`.
        if (word != "/skill" || slash == std::string_view::npos || rest.find_first_of(" \t") != std::string_view::npos)
            return std::nullopt;
        SkillLine skill { std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)) };
        if ((skill.scope != "global" && skill.scope != "project") || skill.name.empty())
            return std::nullopt;
        return skill;
    }

}

Script parse_script(std::string_view content)
{
    Script script;
    // Without a newline, find gives npos and substr takes the whole content.
    script.skill = read_skill_line(content.substr(0, content.find('\n')));
    while (true) {
        auto newline = content.find('\n');
        auto line = content.substr(0, newline);
        auto trimmed = trim(line);
        bool directive = trimmed.starts_with('!') && read_directive(trimmed, script);
        // A line with `!` that could not be read as a directive lands here too, so the answer
        // quotes it back to the user.
        if (!directive && !trimmed.empty())
            script.prose_lines.emplace_back(trimmed);
        // Tested after the line is handled, because the last line has no newline behind it. Empty
        // content passes through once and adds nothing.
        if (newline == std::string_view::npos)
            break;
        content.remove_prefix(newline + 1);
    }
    return script;
}

std::chrono::milliseconds event_pause(Script const& script)
{
    // ScriptRun waits this long after each run event it publishes, so ten events take about 0.15
    // seconds, or 4 seconds with `!slow`.
    return std::chrono::milliseconds(script.slow ? 400 : 15);
}

std::string compose_answer(
    Script const& script, std::vector<std::string> const& tool_outcomes, std::size_t attachment_count)
{
    // Comes before everything else, so `!long` adds no sections to an exact answer, though it
    // still sets the piece size in split_into_deltas.
    if (script.exact_answer)
        return *script.exact_answer;
    std::string answer = "**Scripted answer.** This reply comes from the stand-in runtime, which follows a script "
                         "instead of asking a language model.\n\n";
    if (!script.prose_lines.empty()) {
        answer += "You wrote:\n\n";
        for (auto const& line : script.prose_lines)
            answer += fmt::format("> {}\n", line);
        answer += "\n";
    }
    if (attachment_count > 0)
        answer += fmt::format(
            "The message came with {} attachment{}.\n\n", attachment_count, attachment_count == 1 ? "" : "s");
    if (!tool_outcomes.empty()) {
        answer += "Tool calls:\n\n";
        for (auto const& outcome : tool_outcomes)
            answer += fmt::format("- {}\n", outcome);
        answer += "\n";
    }
    // Reached when there is nothing to report, as for a message that holds only `!slow`.
    if (script.prose_lines.empty() && tool_outcomes.empty() && attachment_count == 0)
        answer += "Send `!read <path>`, `!write <path> <text>`, `!shell <command>` or another directive to see tool "
                  "calls.\n";
    if (script.long_answer) {
        for (int section = 1; section <= 24; ++section) {
            answer += fmt::format("\n## Section {}\n\nThis is paragraph {} of a long scripted answer. It exists so "
                                  "that the page can show how a long "
                                  "reply scrolls, wraps and renders while it streams in.\n\n",
                section, section);
            answer += fmt::format(
                "- item {}.1\n- item {}.2 with `inline code`\n\n| column | value |\n|---|---|\n| section | {} |\n",
                section, section, section);
            // Sections 6, 12, 18 and 24 get a block, numbered 1 to 4.
            if (section % 6 == 0)
                answer += fmt::format("\n```text\nblock {} of preformatted text\n```\n", section / 6);
        }
    }
    return answer;
}

std::vector<std::string> split_into_deltas(std::string const& answer, bool long_answer)
{
    // Sizes are in bytes. Without `!long` there are at most six pieces: 1200 bytes give 1200 / 6 +
    // 1 = 201 a piece, and 60 bytes give 11, raised to 16.
    std::size_t const piece_size = long_answer ? 400 : std::max<std::size_t>(16, answer.size() / 6 + 1);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = std::min(answer.size(), start + piece_size);
        // Cut after a blank so that no delta splits a word or a multi-byte character.
        while (end < answer.size() && answer[end - 1] != ' ' && answer[end - 1] != '\n')
            ++end;
        // Pieces adjoin and keep their blanks, so joined in order they give the answer back. A
        // stretch without blanks goes out whole, even beyond the piece size.
        pieces.push_back(answer.substr(start, end - start));
        start = end;
    }
    return pieces;
}

}
