#pragma once

#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace qm::test {

struct StoredItem {
    std::string key;
    std::u16string value;
};

/// The database where the web engine keeps the local storage of the application's page, under the web views'
/// data folder.
inline std::filesystem::path app_local_storage_file(std::filesystem::path const& webview_data_dir)
{
    return webview_data_dir / "localstorage" / "quillmere_localhost_0.localstorage";
}

/// Writes `items` to `file` the way the web engine keeps an origin's local storage (UTF-16 little-endian values, a
/// journal beside the database); false when SQLite failed.
inline bool write_local_storage(std::filesystem::path const& file, std::vector<StoredItem> const& items)
{
    std::filesystem::create_directories(file.parent_path());
    sqlite3* database = nullptr;
    bool written = sqlite3_open(file.c_str(), &database) == SQLITE_OK
        && sqlite3_exec(database,
               "PRAGMA journal_mode=WAL; CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB "
               "NOT NULL ON CONFLICT FAIL)",
               nullptr, nullptr, nullptr)
            == SQLITE_OK;
    for (auto const& item : items) {
        sqlite3_stmt* statement = nullptr;
        if (!written
            || sqlite3_prepare_v2(database, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &statement, nullptr)
                != SQLITE_OK)
            break;
        std::string bytes;
        for (char16_t unit : item.value) {
            bytes.push_back(static_cast<char>(unit & 0xff));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        sqlite3_bind_text(statement, 1, item.key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        written = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return written;
}

}
