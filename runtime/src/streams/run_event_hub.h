#pragma once

#include "common/result.h"
#include "store/records.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace qm {

class Store;
class RunEventReader;

/// The event logs of the runs. Every event is stored with the next sequence of its run (from 1)
/// and handed to every reader of that run; a reader that opens later starts from the first
/// event. Logs of active runs are kept in memory until the run's stream ends; finished runs
/// are read back from the store.
class RunEventHub {
public:
    explicit RunEventHub(Store& store)
        : m_store(store)
    {
    }

    /// Stores the event and wakes the run's readers; answers it with its sequence.
    Result<RunEvent> publish(std::string const& run_id, std::string kind, Json payload);
    /// Ends the run's log: readers get what is left, then the end of the stream.
    void finish(std::string const& run_id);
    /// A reader from the run's first event; nullopt when there is no such run.
    Result<std::optional<RunEventReader>> open_reader(std::string const& run_id);
    /// Ends every stream (the runtime is stopping).
    void shut_down();

private:
    friend class RunEventReader;
    struct Log {
        std::vector<RunEvent> events;
        bool finished {};
    };

    /// The run's log in memory, created from the stored events when missing. Caller holds m_mutex.
    Result<std::shared_ptr<Log>> log_of(std::string const& run_id);

    Store& m_store;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::map<std::string, std::shared_ptr<Log>> m_logs;
    bool m_shutting_down {};
};

/// One subscriber's position in a run's log.
class RunEventReader {
public:
    struct Batch {
        std::vector<RunEvent> events;
        /// The log is complete and everything in it has been read.
        bool ended {};
    };

    /// The events not read yet, waiting up to `timeout` when there are none or until `stop` stops.
    Batch next(std::chrono::milliseconds timeout, std::stop_token const& stop);

private:
    friend class RunEventHub;
    RunEventReader(RunEventHub& hub, std::shared_ptr<RunEventHub::Log> log)
        : m_hub(&hub)
        , m_log(std::move(log))
    {
    }

    RunEventHub* m_hub;
    std::shared_ptr<RunEventHub::Log> m_log;
    std::size_t m_position {};
};

}
