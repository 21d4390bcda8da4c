/*
 * Stores run events and serves them to many readers, each with its own position in a shared log.
 * publish appends under m_mutex and wakes the readers, which copy out in next what lies past their
 * position. The hub's lock is taken before the store's and held across the store call, so memory
 * and database keep one order.
 */
#include "streams/run_event_hub.h"

#include "store/run_store.h"
#include "store/store.h"

namespace qm {

Result<std::shared_ptr<RunEventHub::Log>> RunEventHub::log_of(std::string const& run_id)
{
    if (auto found = m_logs.find(run_id); found != m_logs.end())
        return found->second;
    auto log = std::make_shared<Log>();
    // Read before the log enters m_logs, so a failed read leaves no empty log behind and the next
    // call tries again.
    log->events = QM_TRY(m_store.with([&](Database& db) { return list_run_events(db, run_id); }));
    m_logs.emplace(run_id, log);
    return log;
}

Result<RunEvent> RunEventHub::publish(std::string const& run_id, std::string kind, Json payload)
{
    std::lock_guard lock(m_mutex);
    auto log = QM_TRY(log_of(run_id));
    RunEvent event { static_cast<std::int64_t>(log->events.size()) + 1, std::move(kind), std::move(payload) };
    // Stored before it is appended: when the insert fails, readers see nothing and the same
    // sequence is given to the next event.
    QM_TRY(m_store.with([&](Database& db) { return insert_run_event(db, run_id, event); }));
    log->events.push_back(event);
    m_changed.notify_all();
    return event;
}

void RunEventHub::finish(std::string const& run_id)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_logs.find(run_id); found != m_logs.end()) {
        // Readers hold the log by shared_ptr, so the flag still reaches them after the erase.
        found->second->finished = true;
        m_logs.erase(found);
    }
    m_changed.notify_all();
}

Result<std::optional<RunEventReader>> RunEventHub::open_reader(std::string const& run_id)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_logs.find(run_id); found != m_logs.end())
        return std::optional(RunEventReader(*this, found->second));

    auto run = QM_TRY(m_store.with([&](Database& db) { return find_run(db, run_id); }));
    if (!run)
        return std::optional<RunEventReader>();
    if (is_active_run_status(run->status) && !m_shutting_down)
        return std::optional(RunEventReader(*this, QM_TRY(log_of(run_id))));

    // This copy is not entered in m_logs and is finished from the start, so the reader's first
    // batch brings all events and the end.
    auto log = std::make_shared<Log>();
    log->events = QM_TRY(m_store.with([&](Database& db) { return list_run_events(db, run_id); }));
    log->finished = true;
    return std::optional(RunEventReader(*this, std::move(log)));
}

void RunEventHub::shut_down()
{
    std::lock_guard lock(m_mutex);
    m_shutting_down = true;
    for (auto& [run_id, log] : m_logs)
        log->finished = true;
    m_logs.clear();
    m_changed.notify_all();
}

RunEventReader::Batch RunEventReader::next(std::chrono::milliseconds timeout, std::stop_token const& stop)
{
    std::unique_lock lock(m_hub->m_mutex);
    m_hub->m_changed.wait_for(
        lock, stop, timeout, [&] { return m_position < m_log->events.size() || m_log->finished; });
    Batch batch;
    batch.events.assign(m_log->events.begin() + static_cast<std::ptrdiff_t>(m_position), m_log->events.end());
    m_position = m_log->events.size();
    batch.ended = m_log->finished;
    return batch;
}

}
