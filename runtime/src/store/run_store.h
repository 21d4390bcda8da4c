#pragma once

#include "store/database.h"
#include "store/records.h"

#include <optional>
#include <vector>

namespace qm {

/// Takes the conversation's next run number (1, 2, …).
Result<std::int64_t> take_run_sequence(Database&, std::string_view conversation_id);
Result<void> insert_run(Database&, Run const&);
Result<std::optional<Run>> find_run(Database&, std::string_view id);
/// The conversation's runs, newest first.
Result<std::vector<Run>> list_runs(Database&, std::string_view conversation_id);
/// Every run of any conversation whose status is active.
Result<std::vector<Run>> list_active_runs(Database&);
/// Whether the conversation has a run that is active (queued ones included).
Result<bool> has_active_run(Database&, std::string_view conversation_id);
Result<bool> project_has_active_run(Database&, std::string_view project_id);
/// The oldest queued run of the conversation.
Result<std::optional<Run>> next_queued_run(Database&, std::string_view conversation_id);
/// Writes the run's changing fields: status, error, summary, counters and times.
Result<void> update_run(Database&, Run const&);

Result<void> insert_run_event(Database&, std::string_view run_id, RunEvent const&);
Result<std::vector<RunEvent>> list_run_events(Database&, std::string_view run_id);

Result<void> insert_approval(Database&, Approval const&);
Result<std::optional<Approval>> find_approval(Database&, std::string_view id);
Result<void> update_approval(Database&, Approval const&);
/// Approvals of every run of the conversation, oldest first.
Result<std::vector<Approval>> list_conversation_approvals(Database&, std::string_view conversation_id);

/// Closes the run's approvals still pending (the run ended without a decision) as rejected.
Result<void> close_pending_approvals(Database&, std::string_view run_id);

}
