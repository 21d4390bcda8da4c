#pragma once

#include "common/json.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "server/api_failure.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct ScriptRunContext;

/// What a tool did: a detail for the page, or the error it failed with.
struct ToolResult {
    Json detail;
    std::optional<std::string> error;
    std::string error_code = "tool_failed";
    std::string outcome;
};

/// The tools a scripted run calls, on the files of its project, each as its directive asks. They
/// run on the run's thread, once the run has its permission; each answers what it did.
class ScriptedTools {
public:
    /// `announce` is given the workspace event of a file a tool changed, before the tool answers.
    ScriptedTools(ScriptRunContext&, std::function<void(Json)> announce);

    ToolResult read_file(std::string const& path);
    ToolResult write_file(std::string const& path, std::string const& text);
    ToolResult edit_file(std::string const& path, std::string const& old_text, std::string const& new_text);
    /// Runs no command: this runtime says so and answers as a shell where it was not found.
    ToolResult run_command(std::string const& command);
    /// Counts the lines of the project's text files that hold the pattern. Hidden entries and
    /// symbolic links are passed over, so the search neither leaves the project nor reads its tool
    /// folders.
    ToolResult search_files(std::string const& pattern);
    /// The first entries of the project folder.
    ToolResult list_root();
    /// Calls the tool of the project's MCP server with the arguments as written, or answers as the
    /// scripted tool when no such server may be started; `answer` gets the text of a server's answer.
    ToolResult call_mcp_tool(std::string const& server_id, std::string const& tool,
        std::string const& written_arguments, std::optional<std::string>& answer);

private:
    struct ProjectText {
        ProjectPath path;
        TextContent text;
    };

    Reply<ProjectPath> project_path(std::string const& path);
    /// A project file's text, or what the tool that wanted it answers.
    std::expected<ProjectText, ToolResult> read_project_text(std::string const& path);
    // The project folder as it is now (it may have been replaced by a link since it was opened), to
    // be read whole: refused when it holds the data folder.
    Reply<ProjectPath> whole_project_folder(std::string_view what);

    ScriptRunContext& m_context;
    std::function<void(Json)> m_announce;
};

}
