#include "agent/script_run.h"

#include "agent/permissions.h"
#include "agent/script.h"
#include "base/random.h"
#include "base/time_stamps.h"
#include "common/json_parse.h"
#include "common/text.h"
#include "extensions/extension_library.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "server/log.h"
#include "store/message_store.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/run_event_hub.h"
#include "streams/workspace_event_hub.h"

#include <chrono>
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
    constexpr std::string_view AGENT_NAME = "scripted-agent";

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
        if (!parsed && parsed.error().beyond_limits)
            return error("The arguments hold " + parsed.error().text);
        if (parsed && parsed->is_object())
            return std::move(*parsed);
        if (trim(written).empty())
            return Json::object();
        return Json { { "input", written } };
    }

    // The text parts of an MCP tool's result, one per line.
    std::string mcp_result_text(Json const& result)
    {
        std::string text;
        for (auto const& part : result.value("content", Json::array())) {
            if (part.is_object() && part.value("type", "") == "text" && part.contains("text")
                && part["text"].is_string())
                text += (text.empty() ? "" : "\n") + part["text"].get<std::string>();
        }
        return text;
    }

    // One tool call as the page sees it.
    struct ToolCall {
        std::string id = random_uuid();
        std::string name;
        std::string summary;
        Json args = Json::object();
        std::optional<ToolPermission> permission;
        std::optional<std::string> parent_id;
        /// Made by a child agent (under a "task" call) rather than by the main agent.
        bool by_child_agent {};
    };

    // What a tool did: a detail for the page, or the error it failed with.
    struct ToolResult {
        Json detail;
        std::optional<std::string> error;
        std::string error_code = "tool_failed";
        std::string outcome;
    };

    class ScriptRun {
    public:
        explicit ScriptRun(ScriptRunContext& context)
            : m_context(context)
            , m_script(parse_script(context.content))
        {
        }

        RunOutcome execute()
        {
            auto const& run = m_context.run;
            if (!emit("run.status", { { "run_id", run.id }, { "status", "running" } }))
                return ended();
            if (!emit("runtime",
                    { { "phase", "agent_loaded" }, { "name", AGENT_NAME },
                        { "mode", run.agent_mode.value_or("direct") } }))
                return ended();
            if (!announce_skill())
                return ended();
            if (!emit("assistant_reasoning", { { "text", "Reading the message. " } }))
                return ended();
            if (!emit("assistant_reasoning",
                    { { "text",
                        fmt::format("The script asks for {} tool call{}.", m_script.tools.size(),
                            m_script.tools.size() == 1 ? "" : "s") } }))
                return ended();

            std::vector<std::string> outcomes;
            for (std::size_t index = 0; index < m_script.tools.size(); ++index) {
                if (m_script.failure && index == m_script.tools_before_failure)
                    break;
                auto outcome = run_step(m_script.tools[index]);
                if (!outcome)
                    return ended();
                outcomes.push_back(std::move(*outcome));
            }

            if (m_script.failure) {
                m_outcome
                    = { .status = "failed", .error_code = "scripted_failure", .error_message = *m_script.failure };
                return finished();
            }

            std::string answer = compose_answer(m_script, outcomes, m_context.attachment_count);
            std::string streamed;
            if (m_context.answer_started)
                m_context.answer_started();
            for (auto const& piece : split_into_deltas(answer, m_script.long_answer)) {
                streamed += piece;
                if (!store_answer(streamed) || !emit("assistant_delta", { { "text", piece } }))
                    return ended();
                if (m_script.hold) {
                    wait_until_stopped();
                    return ended();
                }
            }
            auto input_tokens = static_cast<std::int64_t>(m_context.content.size() / 4 + 1);
            auto output_tokens = static_cast<std::int64_t>(answer.size() / 4 + 1);
            if (!emit("model_usage",
                    { { "input_tokens", input_tokens }, { "output_tokens", output_tokens },
                        { "total_tokens", input_tokens + output_tokens } }))
                return ended();
            m_outcome.status = "succeeded";
            return finished();
        }

    private:
        RunOutcome finished()
        {
            m_outcome.side_effect_event_count = m_side_effects;
            m_outcome.assistant_message_id = m_assistant_message_id;
            return m_outcome;
        }

        // The run was cut short: by a cancel, by the runtime stopping, or by a failure of its own.
        RunOutcome ended()
        {
            if (m_outcome.status.empty()) {
                std::lock_guard lock(m_context.control.mutex);
                m_outcome.status = m_context.control.stopping ? "interrupted" : "cancelled";
            }
            return finished();
        }

        // The skill named on the message's first line, when it is installed; false when the run must stop.
        bool announce_skill()
        {
            if (!m_script.skill)
                return true;
            auto const& [scope, name] = *m_script.skill;
            ExtensionLibrary skills(skill_kind(), m_context.data_dir);
            if (!skills.find({ scope, m_context.project.id }, name))
                return true;
            return emit("skill.loaded",
                { { "name", name }, { "scope", scope }, { "agent_role", "main" }, { "agent_name", AGENT_NAME } });
        }

        void fail_internally(std::string text)
        {
            log_line(fmt::format("Run {} failed: {}", m_context.run.id, text));
            m_outcome = { .status = "failed", .error_code = "runtime_error", .error_message = std::move(text) };
        }

        bool should_stop()
        {
            std::lock_guard lock(m_context.control.mutex);
            return m_context.control.cancel_requested || m_context.control.stopping;
        }

        // Waits the script's pace; false when the run must stop.
        bool pause()
        {
            std::unique_lock lock(m_context.control.mutex);
            return !m_context.control.changed.wait_for(lock, event_pause(m_script),
                [&] { return m_context.control.cancel_requested || m_context.control.stopping; });
        }

        // A held answer goes no further: only a cancel or the runtime's stop ends the wait.
        void wait_until_stopped()
        {
            std::unique_lock lock(m_context.control.mutex);
            m_context.control.changed.wait(
                lock, [&] { return m_context.control.cancel_requested || m_context.control.stopping; });
        }

        bool emit(std::string kind, Json payload)
        {
            if (!m_outcome.status.empty() || should_stop())
                return false;
            if (kind.starts_with("tool.") || kind.starts_with("approval_"))
                ++m_side_effects;
            if (auto published = m_context.run_events.publish(m_context.run.id, std::move(kind), std::move(payload));
                !published) {
                fail_internally(published.error());
                return false;
            }
            return pause();
        }

        template <typename Action> bool with_store(Action&& action)
        {
            if (auto done = m_context.store.with(action); !done) {
                fail_internally(done.error());
                return false;
            }
            return true;
        }

        bool store_answer(std::string const& text)
        {
            return with_store([&](Database& db) -> Result<void> {
                if (m_assistant_message_id)
                    return update_message_content(db, *m_assistant_message_id, text);
                Message message {
                    .id = random_uuid(),
                    .conversation_id = m_context.run.conversation_id,
                    .role = "assistant",
                    .content = text,
                    .state = "streaming",
                    .run_id = m_context.run.id,
                    .created_at = utc_now(),
                };
                QM_TRY(insert_message(db, message));
                m_assistant_message_id = message.id;
                return {};
            });
        }

        void announce(Json event)
        {
            event["project_id"] = m_context.project.id;
            event["conversation_id"] = m_context.run.conversation_id;
            m_context.workspace_events.publish(std::move(event));
        }

        Json call_payload(ToolCall const& call) const
        {
            Json payload {
                { "tool_call_id", call.id },
                { "tool", { { "name", call.name } } },
                { "name", call.name },
                { "input", { { "summary", call.summary } } },
                { "args", call.args },
                { "agent_role", call.by_child_agent ? "child" : "main" },
                { "agent_name", call.by_child_agent ? "general-purpose" : AGENT_NAME },
            };
            if (call.parent_id)
                payload["parent_tool_call_id"] = *call.parent_id;
            return payload;
        }

        // Asks the user; nullopt when the run must stop, else whether the call was approved.
        std::optional<bool> ask_approval(ToolCall const& call)
        {
            Json entry { { "name", call.name }, { "args", call.args }, { "index", 1 } };
            // A command goes out without a summary or details, so the page derives them from the arguments.
            if (call.name != "execute") {
                entry["summary"] = call.summary;
                entry["details"] = Json::array();
                for (auto const& [key, value] : call.args.items())
                    entry["details"].push_back(
                        { { "label", key }, { "value", value.is_string() ? value.get<std::string>() : value.dump() } });
            }
            Approval approval {
                .id = random_uuid(),
                .run_id = m_context.run.id,
                .status = "pending",
                .action_kind = "tool_call",
                .action_payload = { { "tools", Json::array({ entry }) }, { "tool_summaries", Json::array({ entry }) },
                    { "review_summaries", Json::array() } },
                .requested_at = utc_now(),
            };
            {
                std::lock_guard lock(m_context.control.mutex);
                m_context.control.decision.reset();
            }
            // NB: the approval and the waiting status are stored before the event goes out, since the
            // page re-reads the conversation as soon as it sees the event.
            bool stored = with_store([&](Database& db) -> Result<void> {
                auto transaction = QM_TRY(Transaction::begin(db));
                QM_TRY(insert_approval(db, approval));
                auto run = QM_TRY(find_run(db, m_context.run.id));
                if (run) {
                    run->status = "waiting_approval";
                    QM_TRY(update_run(db, *run));
                }
                return transaction.commit();
            });
            if (!stored)
                return std::nullopt;
            announce({ { "kind", "workspace.conversation.updated" }, { "run_id", m_context.run.id },
                { "status", "waiting_approval" } });
            Json required = call_payload(call);
            required.update(Json { { "approval", to_json(approval) }, { "approval_id", approval.id },
                { "run_id", approval.run_id }, { "status", "pending" }, { "action_kind", approval.action_kind },
                { "tools", approval.action_payload["tools"] } });
            if (!emit("approval_required", std::move(required)))
                return std::nullopt;

            std::string decision;
            {
                std::unique_lock lock(m_context.control.mutex);
                m_context.control.changed.wait(lock, [&] {
                    return m_context.control.decision || m_context.control.cancel_requested
                        || m_context.control.stopping;
                });
                if (m_context.control.cancel_requested || m_context.control.stopping)
                    return std::nullopt;
                decision = *m_context.control.decision;
            }

            auto decided = m_context.store.with([&](Database& db) -> Result<std::optional<Approval>> {
                auto transaction = QM_TRY(Transaction::begin(db));
                auto stored_approval = QM_TRY(find_approval(db, approval.id));
                auto run = QM_TRY(find_run(db, m_context.run.id));
                if (run) {
                    run->status = "running";
                    QM_TRY(update_run(db, *run));
                }
                QM_TRY(transaction.commit());
                return stored_approval;
            });
            if (!decided) {
                fail_internally(decided.error());
                return std::nullopt;
            }
            Json approval_json = *decided ? to_json(**decided) : to_json(approval);
            if (!emit("approval_resolved",
                    { { "approval", approval_json }, { "approval_id", approval.id }, { "run_id", approval.run_id },
                        { "decision", decision }, { "status", approval_json["status"] } }))
                return std::nullopt;
            if (!emit("run.status", { { "run_id", m_context.run.id }, { "status", "running" } }))
                return std::nullopt;
            return decision == "approve";
        }

        // Runs one call with its events; nullopt when the run must stop.
        std::optional<std::string> call_tool(ToolCall const& call, std::function<ToolResult()> const& perform)
        {
            auto started = std::chrono::steady_clock::now();
            if (!emit("tool.started", call_payload(call)))
                return std::nullopt;

            std::string decision = call.permission ? permission_decision(m_context.policy, *call.permission) : "allow";
            ToolResult result;
            if (decision == "deny") {
                result = { .error = "The permission policy does not allow this action",
                    .error_code = "permission_denied",
                    .outcome = fmt::format("{} was refused by the permission policy", call.summary) };
            } else if (decision == "interrupt") {
                auto approved = ask_approval(call);
                if (!approved)
                    return std::nullopt;
                result = *approved ? perform()
                                   : ToolResult { .error = "The user rejected this action",
                                         .error_code = "approval_rejected",
                                         .outcome = fmt::format("{} was rejected", call.summary) };
            } else {
                result = perform();
            }

            Json payload = call_payload(call);
            auto elapsed
                = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                      .count();
            payload["duration_ms"] = elapsed;
            if (result.error) {
                payload["error"] = { { "message", *result.error }, { "code", result.error_code } };
                if (!emit("tool.failed", std::move(payload)))
                    return std::nullopt;
                return result.outcome.empty() ? fmt::format("{} failed: {}", call.summary, *result.error)
                                              : result.outcome;
            }
            if (!result.detail.is_null())
                payload["detail"] = result.detail;
            if (!emit("tool.completed", std::move(payload)))
                return std::nullopt;
            return result.outcome;
        }

        Reply<ProjectPath> project_path(std::string const& path)
        {
            return resolve_project_path(
                m_context.project.canonical_path, path, AbsolutePaths::Refused, m_context.data_fence);
        }

        static ToolResult failed(ApiFailure const& failure) { return { .error = failure.text() }; }

        struct ProjectText {
            ProjectPath path;
            TextContent text;
        };

        /// A project file's text, or what the tool that wanted it answers.
        std::expected<ProjectText, ToolResult> read_project_text(std::string const& path)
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

        ToolResult read_file(std::string const& path)
        {
            auto file = read_project_text(path);
            if (!file)
                return file.error();
            auto const& [resolved, text] = *file;
            auto lines = split_lines(text.content);
            std::vector<std::string> preview(
                lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), READ_PREVIEW_LINES)));
            return {
                .detail = { { "kind", "read" }, { "path", resolved.relative }, { "preview", preview },
                    { "lines", lines.size() }, { "truncated", lines.size() > READ_PREVIEW_LINES } },
                .outcome
                = fmt::format("read `{}` ({} line{})", resolved.relative, lines.size(), lines.size() == 1 ? "" : "s"),
            };
        }

        ToolResult write_file(std::string const& path, std::string const& text)
        {
            auto resolved = project_path(path);
            if (!resolved)
                return failed(resolved.error());
            std::error_code failure;
            fs::create_directories(resolved->real.parent_path(), failure);
            if (failure)
                return { .error = describe_os_error("create_directories", resolved->real.parent_path(), failure) };
            std::string content = text.ends_with('\n') ? text : text + "\n";
            auto writing = lock_for_writing(resolved->real);
            if (auto written = write_file_atomically(resolved->real, content, m_context.data_fence.folder()); !written)
                return { .error = written.error() };
            announce({ { "kind", "workspace.resources.changed" }, { "path", resolved->relative } });
            auto lines = split_lines(content);
            return {
                .detail = { { "kind", "write" }, { "path", resolved->relative }, { "added", lines },
                    { "added_lines", lines.size() }, { "truncated", false } },
                .outcome
                = fmt::format("wrote `{}` ({} line{})", resolved->relative, lines.size(), lines.size() == 1 ? "" : "s"),
            };
        }

        ToolResult edit_file(std::string const& path, std::string const& old_text, std::string const& new_text)
        {
            auto target = project_path(path);
            if (!target)
                return failed(target.error());
            auto writing = lock_for_writing(target->real);
            auto file = read_project_text(path);
            if (!file)
                return file.error();
            auto& [resolved, text] = *file;
            auto position = text.content.find(old_text);
            if (old_text.empty() || position == std::string::npos)
                return { .error = fmt::format("The text to replace was not found in {}", resolved.relative) };
            text.content.replace(position, old_text.size(), new_text);
            auto bytes = encode_text(text.content, text);
            if (!bytes)
                return { .error = bytes.error() };
            if (auto written = write_file_atomically(resolved.real, *bytes, m_context.data_fence.folder()); !written)
                return { .error = written.error() };
            announce({ { "kind", "workspace.resources.changed" }, { "path", resolved.relative } });
            return {
                .detail = { { "kind", "edit" }, { "path", resolved.relative }, { "removed", split_lines(old_text) },
                    { "added", split_lines(new_text) }, { "truncated", false } },
                .outcome = fmt::format("edited `{}`", resolved.relative),
            };
        }

        // The project folder as it is now (it may have been replaced by a link since it was opened), to
        // be read whole: refused when it holds the data folder.
        Reply<ProjectPath> whole_project_folder(std::string_view what)
        {
            auto root = QM_TRY(project_path("."));
            QM_TRY(m_context.data_fence.check_whole(root.real, what));
            return root;
        }

        ToolResult list_root()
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
                if (names.size() == 20)
                    break;
            }
            std::ranges::sort(names);
            return { .detail = { { "kind", "shell" }, { "output_lines", names.size() }, { "exit_code", 0 } },
                .outcome = fmt::format("{} entries", names.size()) };
        }

        // Counts the lines of the project's text files that hold the pattern. Hidden entries and symbolic
        // links are passed over, so the search neither leaves the project nor reads its tool folders.
        ToolResult search_files(std::string const& pattern)
        {
            auto root = whole_project_folder("searched");
            if (!root)
                return failed(root.error());
            std::size_t matches = 0;
            std::size_t files = 0;
            std::error_code failure;
            auto options = fs::directory_options::skip_permission_denied;
            for (auto it = fs::recursive_directory_iterator(root->real, options, failure);
                 !failure && it != fs::recursive_directory_iterator() && files < MAX_SEARCHED_FILES;
                 it.increment(failure)) {
                std::error_code entry_failure;
                if (it->path().filename().string().starts_with('.') || it->is_symlink(entry_failure)) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (!it->is_regular_file(entry_failure))
                    continue;
                ++files;
                auto text = read_text_file(it->path(), MAX_SEARCHED_FILE_BYTES);
                if (!text)
                    continue;
                for (auto const& line : split_lines(text->content))
                    matches += line.find(pattern) != std::string::npos ? 1 : 0;
            }
            return {
                .detail = { { "kind", "search" }, { "pattern", pattern }, { "matches", matches } },
                .outcome = fmt::format("found `{}` on {} line{}", pattern, matches, matches == 1 ? "" : "s"),
            };
        }

        std::optional<std::string> run_step(ToolStep const& step)
        {
            switch (step.kind) {
            case ToolStep::Kind::Read:
                return call_tool({ .name = "read_file",
                                     .summary = fmt::format("Read {}", step.target),
                                     .args = { { "path", step.target } },
                                     .permission = ToolPermission::Read },
                    [&] { return read_file(step.target); });
            case ToolStep::Kind::Write:
                return call_tool({ .name = "write_file",
                                     .summary = fmt::format("Write {}", step.target),
                                     .args = { { "path", step.target }, { "content", step.text } },
                                     .permission = ToolPermission::Write },
                    [&] { return write_file(step.target, step.text); });
            case ToolStep::Kind::Edit:
                return call_tool({ .name = "edit_file",
                                     .summary = fmt::format("Edit {}", step.target),
                                     .args = { { "path", step.target }, { "old_string", step.text },
                                         { "new_string", step.replacement } },
                                     .permission = ToolPermission::Write },
                    [&] { return edit_file(step.target, step.text, step.replacement); });
            case ToolStep::Kind::Shell:
                return call_tool({ .name = "execute",
                                     .summary = fmt::format("Run {}", step.text),
                                     .args = { { "command", step.text } },
                                     .permission = ToolPermission::Execute },
                    [&]() -> ToolResult {
                        return {
                            .detail = { { "kind", "shell" }, { "output_lines", 1 },
                                { "exit_code", COMMAND_NOT_RUN_EXIT_CODE } },
                            .outcome = fmt::format("did not run `{}` (this runtime does not run commands)", step.text),
                        };
                    });
            case ToolStep::Kind::Search:
                return call_tool({ .name = "grep",
                                     .summary = fmt::format("Search {}", step.text),
                                     .args = { { "pattern", step.text } },
                                     .permission = ToolPermission::Read },
                    [&] { return search_files(step.text); });
            case ToolStep::Kind::Task:
                return run_child_agent(step);
            case ToolStep::Kind::Mcp:
                return run_mcp_call(step);
            }
            return std::nullopt;
        }

        std::optional<std::string> run_child_agent(ToolStep const& step)
        {
            ToolCall outer { .name = "task",
                .summary = step.text,
                .args = { { "description", step.text } },
                .permission = ToolPermission::Task };
            return call_tool(outer, [&]() -> ToolResult {
                ToolCall listing { .name = "ls",
                    .summary = "List the project folder",
                    .args = { { "path", "." } },
                    .parent_id = outer.id,
                    .by_child_agent = true };
                std::optional<std::string> listing_failure;
                auto listed = call_tool(listing, [&] {
                    auto result = list_root();
                    listing_failure = result.error;
                    return result;
                });
                if (!listed)
                    return { .error = "The run stopped", .error_code = "stopped" };
                if (listing_failure)
                    return { .error = *listing_failure };
                return { .outcome
                    = fmt::format("a child agent worked on \"{}\" and listed the project folder", step.text) };
            });
        }

        std::optional<std::string> run_mcp_call(ToolStep const& step)
        {
            std::string name = fmt::format("mcp__{}__{}", step.target, step.text);
            Json servers
                = Json::array({ { { "server_id", step.target }, { "tool_count", 1 }, { "transport", "stdio" } } });
            if (!emit("runtime",
                    { { "phase", "mcp_loaded" }, { "servers", servers }, { "tool_count", 1 }, { "agent_role", "main" },
                        { "agent_name", AGENT_NAME } }))
                return std::nullopt;
            ToolCall outer { .name = name,
                .summary = fmt::format("{} on {}", step.text, step.target),
                .args = { { "arguments", step.replacement } } };
            return call_tool(outer, [&]() -> ToolResult {
                ToolCall inner { .name = name, .summary = outer.summary, .args = outer.args, .parent_id = outer.id };
                std::optional<std::string> answer;
                auto called = call_tool(inner, [&]() -> ToolResult {
                    auto arguments = mcp_arguments(step.replacement);
                    if (!arguments)
                        return { .error = arguments.error() };
                    auto result = m_context.call_mcp_tool
                        ? m_context.call_mcp_tool(step.target, step.text, std::move(*arguments))
                        : std::nullopt;
                    if (!result)
                        return { .outcome = "scripted" };
                    if (!*result)
                        return failed(result->error());
                    auto text = mcp_result_text(**result);
                    if ((*result)->value("isError", false))
                        return { .error = text.empty() ? "The MCP tool failed" : text };
                    answer = text;
                    return { .outcome = text };
                });
                if (!called)
                    return { .error = "The run stopped", .error_code = "stopped" };
                if (answer)
                    return { .outcome = fmt::format("called the MCP tool `{}` of `{}`: {}", step.text, step.target,
                                 answer->empty() ? "no text" : *answer) };
                return { .outcome = fmt::format("called the scripted MCP tool `{}` of `{}`", step.text, step.target) };
            });
        }

        ScriptRunContext& m_context;
        Script m_script;
        RunOutcome m_outcome;
        std::int64_t m_side_effects {};
        std::optional<std::string> m_assistant_message_id;
    };

}

RunOutcome execute_script_run(ScriptRunContext& context) { return ScriptRun(context).execute(); }

}
