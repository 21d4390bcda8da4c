/*
 * Opens the data folder's database and maps attachment ids to files beside it.
 */
#include "store/store.h"

#include "files/os_error.h"
#include "store/migrations.h"

#include <fmt/format.h>

namespace qm {

Result<std::unique_ptr<Store>> Store::open(std::filesystem::path const& data_dir)
{
    // The folders come first, since this also makes data_dir itself, where the database file is
    // then opened.
    std::error_code failure;
    auto attachment_dir = data_dir / "attachments";
    std::filesystem::create_directories(attachment_dir, failure);
    if (failure)
        return error(describe_os_error("create_directories", attachment_dir, failure));
    auto db = QM_TRY(Database::open(data_dir / "foundation.sqlite3"));
    QM_TRY(migrate(db));
    return std::make_unique<Store>(std::move(db), std::move(attachment_dir));
}

std::filesystem::path Store::attachment_file(std::string_view attachment_id) const
{
    return m_attachment_dir / attachment_id;
}

void Store::remove_attachment_files(std::vector<std::string> const& attachment_ids) const
{
    for (auto const& id : attachment_ids) {
        // A file that cannot be removed is passed over, so that the other ids still get their
        // turn.
        std::error_code ignored;
        std::filesystem::remove(attachment_file(id), ignored);
    }
}

}
