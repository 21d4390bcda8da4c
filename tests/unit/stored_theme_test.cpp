/*
 * Writes local storage files into temporary directories and checks which theme is read back from
 * them. The reader gets the directory alone, while the tests reach the file through storage_file,
 * so both must agree on where it lies. Whatever yields no known theme, be it a missing file, a
 * damaged one or an unknown value, has to come out as Dark and not as an error.
 */
#include "lib/page_policy/stored_theme.h"
#include "support/local_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qm {
namespace {

    using test::StoredItem;

    std::filesystem::path storage_file(test::TempDir const& dir) { return test::app_local_storage_file(dir.path()); }

    TEST(StoredTheme, ReadsWhatTheBootPageReads)
    {
        struct Case {
            char const* name;
            std::vector<StoredItem> items;
            StoredTheme expected;
        };
        // Names match exactly, so "Light" with a capital falls to Dark. The older key counts only
        // when the current one is missing or empty: a current "dark" wins over an older "light".
        Case const cases[] = {
            { "light", { { "quillmere-theme", u"light" } }, StoredTheme::Light },
            { "system", { { "quillmere-theme", u"system" } }, StoredTheme::System },
            { "dark", { { "quillmere-theme", u"dark" } }, StoredTheme::Dark },
            { "unknown name", { { "quillmere-theme", u"Light" } }, StoredTheme::Dark },
            { "not ASCII", { { "quillmere-theme", u"l\u00efght" } }, StoredTheme::Dark },
            { "nothing stored", { { "other-key", u"light" } }, StoredTheme::Dark },
            { "legacy only", { { "orvendale-theme", u"light" } }, StoredTheme::Light },
            { "current empty", { { "quillmere-theme", u"" }, { "orvendale-theme", u"system" } }, StoredTheme::System },
            { "current first", { { "quillmere-theme", u"dark" }, { "orvendale-theme", u"light" } }, StoredTheme::Dark },
        };
        for (auto const& entry : cases) {
            // A directory for each case keeps its items out of the next one's storage.
            test::TempDir dir;
            ASSERT_TRUE(test::write_local_storage(storage_file(dir), entry.items)) << entry.name;
            EXPECT_EQ(read_stored_theme(dir.path()), entry.expected) << entry.name;
            // Read without a trace: the engine's journal files are left as they were.
            EXPECT_FALSE(std::filesystem::exists(storage_file(dir).string() + "-shm")) << entry.name;
        }
    }

    TEST(StoredTheme, UnreadableStorageReadsAsDark)
    {
        test::TempDir missing;
        EXPECT_EQ(read_stored_theme(missing.path()), StoredTheme::Dark);
        test::TempDir broken;
        test::write_file(storage_file(broken), "not a database");
        EXPECT_EQ(read_stored_theme(broken.path()), StoredTheme::Dark);
        test::TempDir no_table;
        ASSERT_TRUE(test::write_local_storage(storage_file(no_table), {}));
        sqlite3* database = nullptr;
        sqlite3_open(storage_file(no_table).c_str(), &database);
        // The file is still a valid SQLite database that lacks only ItemTable, unlike the plain
        // text above.
        sqlite3_exec(database, "DROP TABLE ItemTable", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        EXPECT_EQ(read_stored_theme(no_table.path()), StoredTheme::Dark);
    }

}
}
