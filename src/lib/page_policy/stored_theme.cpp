#include "lib/page_policy/stored_theme.h"

#include "platform/bridge/page_origin.h"

#include <fmt/format.h>
#include <optional>
#include <sqlite3.h>
#include <string>

namespace qm {

namespace {

    // The page's storage keys (the product configuration's "storage.theme" and "migration.legacyTheme").
    constexpr char THEME_KEY[] = "quillmere-theme";
    constexpr char LEGACY_THEME_KEY[] = "orvendale-theme";

    /// The engine keeps one database per origin, named "{scheme}_{host}_{port}", the port 0 when there is none.
    std::filesystem::path local_storage_file(std::filesystem::path const& webview_data_dir)
    {
        return webview_data_dir / "localstorage" / (std::string(APP_SCHEME) + "_localhost_0.localstorage");
    }

    /// The stored value of `key`, which the engine keeps as UTF-16 (little-endian), with "?" for every unit that is
    /// not ASCII (no theme name has one); nothing when it is missing.
    std::optional<std::string> stored_value(sqlite3* database, char const* key)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT value FROM ItemTable WHERE key = ?1", -1, &statement, nullptr)
            != SQLITE_OK)
            return std::nullopt;
        std::optional<std::string> value;
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(statement, 0));
            int size = sqlite3_column_bytes(statement, 0);
            std::string text;
            for (int at = 0; at + 1 < size; at += 2)
                text.push_back(bytes[at] < 0x80 && bytes[at + 1] == 0 ? static_cast<char>(bytes[at]) : '?');
            value = std::move(text);
        }
        sqlite3_finalize(statement);
        return value;
    }

}

StoredTheme read_stored_theme(std::filesystem::path const& webview_data_dir)
{
    auto file = local_storage_file(webview_data_dir);
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure))
        return StoredTheme::Dark;
    // Immutable: the engine's journal files are neither created nor touched. A change still in the journal after
    // a crash is missed, and the first frame shows the theme stored before it.
    std::string uri = "file:";
    for (char c : file.string()) {
        if (c == '%' || c == '?' || c == '#')
            uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else
            uri += c;
    }
    uri += "?mode=ro&immutable=1";
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return StoredTheme::Dark;
    }
    auto value = stored_value(database, THEME_KEY);
    if (!value || value->empty())
        value = stored_value(database, LEGACY_THEME_KEY);
    sqlite3_close(database);
    if (value == "light")
        return StoredTheme::Light;
    if (value == "system")
        return StoredTheme::System;
    return StoredTheme::Dark;
}

}
