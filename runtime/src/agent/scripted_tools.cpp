/*
 * Carries out the tool calls of a scripted run: reading, writing, editing, searching and listing
 * project files, answering shell commands without running them, and passing MCP calls on. The file
 * tools first resolve the given path against the project folder, then open or place the file under
 * the run's data fence, and end with a ToolResult that holds either a detail and an outcome or an
 * error. A write or an edit takes a lock on the real path before it touches the file and announces
 * the change only once it is written. Search and list start from a folder that was checked as a
 * whole.
 */
#include "agent/scripted_tools.h"

#include "agent/script_run.h"
#include "common/json_parse.h"
#include "common/text.h"
#include "files/os_error.h"
#include "files/project_writes.h"
#include "files/text_files.h"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr std::size_t READ_PREVIEW_LINES = 40;
    /// A search reads at most this many files of at most this size, so that a huge folder ends soon.
    constexpr std::size_t MAX_SEARCHED_FILES = 2000;
    constexpr std::uintmax_t MAX_SEARCHED_FILE_BYTES = 1024 * 1024;
    /// What a command that was not found exits with in a POSIX shell.
    constexpr int COMMAND_NOT_RUN_EXIT_CODE = 127;

    // A newline ends a line rather than starting another, so "a\nb\n" and "a\nb" both give two
    // lines, "\n" gives one empty line and an empty text gives none. The line counts in the
    // outcomes rest on this.
    std::vector<std::string> split_lines(std::string_view text)
    {
        std::vector<std::string> lines;
        while (!text.empty()) {
            auto newline = text.find('\n');
            lines.emplace_back(text.substr(0, newline));
            if (newline == std::string_view::npos)
                break;
            text.remove_prefix(newline + 1);
        }
        return lines;
    }

    // The arguments of an MCP call as written: a JSON object, or a text given as {input}.
    Result<Json> mcp_arguments(std::string const& written)
    {
        auto parsed = parse_json(written);
        // Only going beyond the parser's limits is an error. Other text that does not parse is
        // taken as plain input further down.
        if (!parsed && parsed.error().beyond_limits)
            return error("The arguments hold " + parsed.error().text);
        if (parsed && parsed->is_object())
            return std::move(*parsed);
        if (trim(written).empty())
            return Json::object();
        // Valid JSON that is not an object lands here too, and as the written text: [1,2] becomes
        // {"input": "[1,2]"}.
        return Json { { "input", written } };
    }

    // The text parts of an MCP tool's result, one per line.
    std::string mcp_result_text(Json const& result)
    {
        std::string text;
        for (auto const& part : result.value("content", Json::array())) {
            if (!part.is_object() || part.value("type", "") != "text" || !part.contains("text")
                || !part["text"].is_string())
                continue;
            if (!text.empty())
                text += '\n';
            text += part["text"].get_ref<std::string const&>();
        }
        return text;
    }

    // Keeps the failure's text only; the error code stays at the default of ToolResult.
    ToolResult failed(ApiFailure const& failure) { return { .error = failure.text() }; }

}

// The context is held by reference and must outlive this object. `announce` must hold a function,
// since the writing tools call it without a check.
ScriptedTools::ScriptedTools(ScriptRunContext& context, std::function<void(Json)> announce)
    : m_context(context)
    , m_announce(std::move(announce))
{
}

ToolResult ScriptedTools::read_file(std::string const& path)
{
    auto file = read_project_text(path);
    if (!file)
        return file.error();
    // These names refer into `file`, which therefore has to stay alive until the result is built.
    auto const& [resolved, text] = *file;
    auto lines = split_lines(text.content);
    // The minimum keeps the end iterator inside a short file. With 100 lines the preview has 40
    // while `lines` says 100 and `truncated` is true; with exactly 40 nothing is cut.
    std::vector<std::string> preview(
        lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), READ_PREVIEW_LINES)));
    return {
        .detail = { { "kind", "read" }, { "path", resolved.relative }, { "preview", preview },
            { "lines", lines.size() }, { "truncated", lines.size() > READ_PREVIEW_LINES } },
        .outcome = fmt::format("read `{}` ({} line{})", resolved.relative, lines.size(), lines.size() == 1 ? "" : "s"),
    };
}

ToolResult ScriptedTools::write_file(std::string const& path, std::string const& text)
{
    auto resolved = project_path(path);
    if (!resolved)
        return failed(resolved.error());
    // The file always ends in a newline: "a" is written as "a\n", and an empty text as "\n", which
    // counts as one line.
    std::string content = text.ends_with('\n') ? text : text + "\n";
    // The lock goes by the real path, so the path is resolved first; the file's place is looked up
    // only after that, with missing folders created on the way.
    auto writing = lock_for_writing(resolved->real);
    auto place = file_place(*resolved, m_context.data_fence, MissingFolders::Created);
    if (!place)
        return failed(place.error());
    if (auto written
        = write_project_file(*place, content, Replacing::Allowed, m_context.data_fence.folder(), m_context.data_fence);
        !written)
        return failed(written.error());
    // Reached only after a successful write, so a failed one announces nothing.
    m_announce({ { "kind", "workspace.resources.changed" }, { "path", resolved->relative } });
    auto lines = split_lines(content);
    return {
        .detail = { { "kind", "write" }, { "path", resolved->relative }, { "added", lines },
            { "added_lines", lines.size() }, { "truncated", false } },
        .outcome
        = fmt::format("wrote `{}` ({} line{})", resolved->relative, lines.size(), lines.size() == 1 ? "" : "s"),
    };
}

ToolResult ScriptedTools::edit_file(std::string const& path, std::string const& old_text, std::string const& new_text)
{
    auto resolved = project_path(path);
    if (!resolved)
        return failed(resolved.error());
    // Taken before the file is read and kept until the method returns, so that another writer
    // using the same lock cannot change the file between the read and the write, which would lose
    // its change.
    auto writing = lock_for_writing(resolved->real);
    auto place = file_place(*resolved, m_context.data_fence, MissingFolders::Refused);
    if (!place)
        return failed(place.error());
    auto file = open_existing_file(*place, m_context.data_fence);
    if (!file)
        return failed(file.error());
    // A file that is not there comes back as an empty value rather than a failure, and is reported
    // here with the system's error for a missing file.
    if (!*file)
        return { .error = describe_os_error("open", place->path().string(), ENOENT) };
    auto text = read_text_file(**file, resolved->relative, MAX_TEXT_FILE_BYTES);
    if (!text)
        return { .error = text.error() };
    auto position = text->content.find(old_text);
    // An empty text would be found at position 0, and the new text would then be put in front of
    // the file; it is refused as not found.
    if (old_text.empty() || position == std::string::npos)
        return { .error = fmt::format("The text to replace was not found in {}", resolved->relative) };
    // Only the first occurrence changes: replacing "a" by "c" in "a b a" gives "c b a".
    text->content.replace(position, old_text.size(), new_text);
    // Encoding can fail, so it is done before anything is written, and a failure leaves the file
    // as it was.
    auto bytes = encode_text(text->content, *text);
    if (!bytes)
        return { .error = bytes.error() };
    if (auto written
        = write_project_file(*place, *bytes, Replacing::Allowed, m_context.data_fence.folder(), m_context.data_fence);
        !written)
        return failed(written.error());
    m_announce({ { "kind", "workspace.resources.changed" }, { "path", resolved->relative } });
    return {
        .detail = { { "kind", "edit" }, { "path", resolved->relative }, { "removed", split_lines(old_text) },
            { "added", split_lines(new_text) }, { "truncated", false } },
        .outcome = fmt::format("edited `{}`", resolved->relative),
    };
}

ToolResult ScriptedTools::run_command(std::string const& command)
{
    // No error is set: the call counts as answered, with the exit code telling that nothing ran.
    return {
        .detail = { { "kind", "shell" }, { "output_lines", 1 }, { "exit_code", COMMAND_NOT_RUN_EXIT_CODE } },
        .outcome = fmt::format("did not run `{}` (this runtime does not run commands)", command),
    };
}

ToolResult ScriptedTools::search_files(std::string const& pattern)
{
    auto root = whole_project_folder("searched");
    if (!root)
        return failed(root.error());
    std::size_t matches = 0;
    std::size_t files = 0;
    std::error_code failure;
    auto options = fs::directory_options::skip_permission_denied;
    // An error while walking ends the loop, and the matches counted so far are still answered.
    for (auto it = fs::recursive_directory_iterator(root->real, options, failure);
         !failure && it != fs::recursive_directory_iterator() && files < MAX_SEARCHED_FILES; it.increment(failure)) {
        std::error_code entry_failure;
        if (it->path().filename().string().starts_with('.') || it->is_symlink(entry_failure)) {
            // Without this the walk would still go down into a hidden folder, as `continue` only
            // skips the entry itself.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(entry_failure))
            continue;
        // Counted before the file is opened, so files that turn out unreadable also use up the
        // limit.
        ++files;
        // Each file is read as `!read` reads it: what it is, not its name, decides.
        auto relative = it->path().lexically_relative(root->real).generic_string();
        auto file = open_resolved_file(root->real, it->path(), m_context.data_fence);
        // A refusal with status 403 fails the whole search, whereas a file that cannot be opened
        // for another reason is passed over.
        if (!file && file.error().status == 403)
            return { .error = fmt::format("{}: {}", relative, file.error().text()) };
        if (!file)
            continue;
        auto text = read_text_file(*file, relative, MAX_SEARCHED_FILE_BYTES);
        if (!text)
            continue;
        // A line counts once however often it holds the pattern: "an" in "banana\nan\n" gives 2.
        // An empty pattern matches each line.
        for (auto const& line : split_lines(text->content))
            matches += line.find(pattern) != std::string::npos ? 1 : 0;
    }
    return {
        .detail = { { "kind", "search" }, { "pattern", pattern }, { "matches", matches } },
        .outcome = fmt::format("found `{}` on {} line{}", pattern, matches, matches == 1 ? "" : "s"),
    };
}

ToolResult ScriptedTools::list_root()
{
    auto root = whole_project_folder("listed");
    if (!root)
        return failed(root.error());
    std::vector<std::string> names;
    std::error_code failure;
    for (auto it = fs::directory_iterator(root->real, failure); !failure && it != fs::directory_iterator();
         it.increment(failure)) {
        // NB: as in the project's tree, a name that is not UTF-8 is left out.
        auto name = it->path().filename().string();
        if (!is_valid_utf8(name))
            continue;
        std::error_code kind_failure;
        names.push_back(name + (it->is_directory(kind_failure) ? "/" : ""));
        // The walk stops at 20 names, before sorting, so the directory's own order decides which
        // are taken; a folder of 50 reports 20 entries.
        if (names.size() == 20)
            break;
    }
    std::ranges::sort(names);
    return { .detail = { { "kind", "shell" }, { "output_lines", names.size() }, { "exit_code", 0 } },
        .outcome = fmt::format("{} entries", names.size()) };
}

ToolResult ScriptedTools::call_mcp_tool(std::string const& server_id, std::string const& tool,
    std::string const& written_arguments, std::optional<std::string>& answer)
{
    // Checked before the server is asked, so arguments beyond the limits fail a scripted call as
    // well.
    auto arguments = mcp_arguments(written_arguments);
    if (!arguments)
        return { .error = arguments.error() };
    auto result
        = m_context.call_mcp_tool ? m_context.call_mcp_tool(server_id, tool, std::move(*arguments)) : std::nullopt;
    // `answer` is left untouched here and on errors, which lets the caller tell a server's answer
    // from the scripted one.
    if (!result)
        return { .outcome = "scripted" };
    if (!*result)
        return failed(result->error());
    auto text = mcp_result_text(**result);
    // The call itself succeeded but the tool reports a failure, so its text becomes the error,
    // with a fixed one when it gave none.
    if ((*result)->value("isError", false))
        return { .error = text.empty() ? "The MCP tool failed" : text };
    answer = text;
    return { .outcome = text };
}

Reply<ProjectPath> ScriptedTools::project_path(std::string const& path)
{
    return resolve_project_path(m_context.project.canonical_path, path, AbsolutePaths::Refused, m_context.data_fence);
}

// The error side is a finished ToolResult, which a tool can return as it is.
std::expected<ScriptedTools::ProjectText, ToolResult> ScriptedTools::read_project_text(std::string const& path)
{
    auto resolved = project_path(path);
    if (!resolved)
        return std::unexpected(failed(resolved.error()));
    auto file = open_project_file(*resolved, m_context.data_fence);
    if (!file)
        return std::unexpected(failed(file.error()));
    auto text = read_text_file(*file, resolved->relative, MAX_TEXT_FILE_BYTES);
    if (!text)
        return std::unexpected(ToolResult { .error = text.error() });
    return ProjectText { std::move(*resolved), std::move(*text) };
}

Reply<ProjectPath> ScriptedTools::whole_project_folder(std::string_view what)
{
    // The path "." stands for the project folder itself, resolved anew on each call.
    auto root = QM_TRY(project_path("."));
    QM_TRY(m_context.data_fence.check_whole(root.real, what));
    return root;
}

}
