#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// A tool call that a message asks the scripted agent to make.
struct ToolStep {
    enum class Kind { Read, Write, Edit, Shell, Search, Task, Mcp };
    Kind kind;
    /// read, write, edit: the project-relative path; mcp: the server id.
    std::string target;
    /// write: the text; edit: the text to replace; shell: the command; search: the pattern;
    /// task: the description; mcp: the tool name.
    std::string text;
    /// edit: the replacement; mcp: the call's arguments as written.
    std::string replacement;
};

/// A skill named on the message's first line: "/skill {scope}/{name}".
struct SkillLine {
    std::string scope;
    std::string name;
};

/// What a message asks of the scripted agent: the directive lines (see runtime/README.md)
/// and the rest of the text, which the answer quotes.
struct Script {
    std::vector<ToolStep> tools;
    std::optional<SkillLine> skill;
    /// `!fail`: the run fails with this message after the tool calls written before it.
    std::optional<std::string> failure;
    std::size_t tools_before_failure {};
    bool slow {};
    bool long_answer {};
    /// `!hold`: after the answer's first piece the run waits until it is stopped.
    bool hold {};
    /// `!gate <name>`: each tool call, once started, waits until the data folder holds `gate-<name>`.
    std::optional<std::string> gate;
    /// `!answer`: the whole answer, word for word.
    std::optional<std::string> exact_answer;
    std::vector<std::string> prose_lines;
};

Script parse_script(std::string_view content);

/// The pause between two streamed events.
std::chrono::milliseconds event_pause(Script const&);

/// The markdown answer: the quoted prose, a line per tool outcome, and for `!long` many sections;
/// or, for `!answer`, exactly the text it gives.
std::string compose_answer(Script const&, std::vector<std::string> const& tool_outcomes, std::size_t attachment_count);

/// The answer cut into the pieces that are streamed as deltas.
std::vector<std::string> split_into_deltas(std::string const& answer, bool long_answer);

}
