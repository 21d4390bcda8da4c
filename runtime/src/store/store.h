#pragma once

#include "store/database.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm {

/// The runtime's storage: "foundation.sqlite3" and the attachment files in the data folder.
/// One connection, used by one thread at a time through `with`.
class Store {
public:
    /// Opens (creating when needed) the database in `data_dir` and migrates its schema.
    static Result<std::unique_ptr<Store>> open(std::filesystem::path const& data_dir);

    /// Runs `action(Database&)` under the store's lock and returns its result. `action` must not
    /// take any other lock of the runtime (locks are taken in the order: hubs, then the store).
    template <typename Action> auto with(Action&& action)
    {
        std::lock_guard lock(m_mutex);
        return action(m_db);
    }

    /// Where the bytes of an attachment live.
    std::filesystem::path attachment_file(std::string_view attachment_id) const;
    /// Removes the stored bytes of attachments whose records are gone.
    void remove_attachment_files(std::vector<std::string> const& attachment_ids) const;

    Store(Database db, std::filesystem::path attachment_dir)
        : m_db(std::move(db))
        , m_attachment_dir(std::move(attachment_dir))
    {
    }

private:
    std::mutex m_mutex;
    Database m_db;
    std::filesystem::path m_attachment_dir;
};

}
