/*
 * Runs the SQLite layer against real databases, in memory or in a temporary folder. The statement
 * tests share one small table and one query text, because that text is what they ask the cache
 * for, and they tell from the rows alone whether position or parameters leaked between uses. The
 * page cache test fills a file and reads it through twice. The migration test creates the current
 * schema, takes it back to version 2 by hand, adds rows, migrates again, and then checks both the
 * query plan and the rows that the list returns.
 */
#include "store/conversation_store.h"
#include "store/database.h"
#include "store/migrations.h"
#include "store/project_store.h"
#include "store/run_store.h"

#include "support/checked.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qm {

namespace {

    using test::checked;

    // One parameter and a fixed order: the rows show which bound was in force and where stepping
    // began.
    constexpr std::string_view NUMBERS_BELOW = "SELECT value FROM numbers WHERE value < ? ORDER BY value";

    Database numbers_database()
    {
        auto db = checked(Database::open(":memory:"));
        checked(db.execute_script("CREATE TABLE numbers (value INTEGER); "
                                  "INSERT INTO numbers VALUES (1), (2), (3), (4), (5);"));
        return db;
    }

    // Stops at `count` rows or when a step finds none, whichever comes first. The count is tested
    // before the step, so a full result takes no extra row: after 1 and 2, a later call on the
    // same statement goes on with 3.
    std::vector<std::int64_t> first_rows(Statement& statement, std::size_t count)
    {
        std::vector<std::int64_t> rows;
        while (rows.size() < count && checked(statement.step()))
            rows.push_back(statement.integer(0));
        return rows;
    }

}

TEST(CachedStatements, EachUseStartsFromTheTopWithItsOwnParameters)
{
    auto db = numbers_database();
    using Rows = std::vector<std::int64_t>;
    struct Use {
        std::int64_t below;
        std::size_t rows_read; // a use may stop before the last row, as a lookup does
        Rows expected;
    };
    // The order of the uses matters. The first stops after two of its rows, so the second would
    // begin at 3 if the position survived; the fifth matches nothing, and the sixth must still
    // find all five rows.
    std::vector<Use> const uses {
        { 10, 2, { 1, 2 } },
        { 4, 10, { 1, 2, 3 } },
        { 10, 1, { 1 } },
        { 3, 10, { 1, 2 } },
        { 1, 10, {} },
        { 6, 10, { 1, 2, 3, 4, 5 } },
    };
    for (auto const& use : uses) {
        SCOPED_TRACE(use.below);
        // Declared inside the loop so that it is gone before the next use asks for the same text;
        // kept longer, it would make the overlapping case of the next test.
        auto statement = checked(db.cached(NUMBERS_BELOW));
        statement.bind(use.below);
        EXPECT_EQ(first_rows(statement, use.rows_read), use.expected);
    }
}

TEST(CachedStatements, ASecondUseWhileTheFirstRunsHasAStatementOfItsOwn)
{
    auto moved = numbers_database();
    // The kept statements go with a moved connection.
    {
        (void)checked(moved.cached(NUMBERS_BELOW));
    }
    Database db(std::move(moved));

    auto outer = checked(db.cached(NUMBERS_BELOW));
    outer.bind(std::int64_t { 6 });
    // Leaves `outer` in the middle of its rows, with 3, 4 and 5 still to come, while `inner` asks
    // for the same text.
    EXPECT_EQ(first_rows(outer, 2), (std::vector<std::int64_t> { 1, 2 }));
    {
        auto inner = checked(db.cached(NUMBERS_BELOW));
        inner.bind(std::int64_t { 3 });
        EXPECT_EQ(first_rows(inner, 10), (std::vector<std::int64_t> { 1, 2 }));
    }
    // If both shared one statement, the inner bound of 3 or its finished run would show here.
    // Instead `outer` goes on from 3 under its own bound of 6.
    EXPECT_EQ(first_rows(outer, 10), (std::vector<std::int64_t> { 3, 4, 5 }));
}

TEST(Database, ThePageCacheStaysWithinItsBoundWhateverTheDatabaseHolds)
{
    test::TempDir folder;
    // A file, not `:memory:`, so that pages can leave the cache and be read back.
    auto db = checked(Database::open(folder / "large.sqlite3"));
    // Four times the bound, written and then read through.
    checked(db.execute_script("CREATE TABLE pages (text TEXT); "
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                              "INSERT INTO pages SELECT hex(zeroblob(1024)) FROM n;"));
    for (int pass = 0; pass < 2; ++pass) {
        auto total = checked(db.prepare("SELECT sum(length(text)) FROM pages"));
        ASSERT_TRUE(checked(total.step()));
        // `hex` makes two characters of each of the 1024 zero bytes, so a row holds 2048.
        EXPECT_EQ(total.integer(0), 2000 * 2048);
    }
    // SQLite sizes the cache by its pages; what it counts as used holds some bookkeeping as well.
    EXPECT_LE(db.page_cache_bytes(), Database::PAGE_CACHE_BYTES + Database::PAGE_CACHE_BYTES / 16);
    // The lower bound keeps the test from passing on a cache that was hardly used.
    EXPECT_GE(db.page_cache_bytes(), Database::PAGE_CACHE_BYTES / 2) << "the reads went through the cache";
}

TEST(Migrations, AnOlderDatabaseGetsTheListIndexesWithItsRowsKept)
{
    auto db = checked(Database::open(":memory:"));
    checked(migrate(db));
    // The schema as the version before had it.
    checked(db.execute_script("DROP INDEX conversations_by_project; DROP INDEX active_runs_by_conversation; "
                              "CREATE INDEX conversations_by_project ON conversations(project_id, lifecycle_state, "
                              "position); PRAGMA user_version = 2;"));
    auto project = checked(insert_project(db, "/projects/kept", "Kept"));
    auto older = checked(insert_conversation(db, { project.id, "Older", std::nullopt, std::nullopt }));
    auto newer = checked(insert_conversation(db, { project.id, "Newer", std::nullopt, std::nullopt }));
    // All three runs belong to the older conversation, and the status expected of it below,
    // "running", is neither the first nor the last by sequence.
    for (auto const& [sequence, status] : { std::pair { 1, "completed" }, { 2, "running" }, { 3, "queued" } })
        checked(insert_run(db,
            qm::Run { .id = "run-" + std::to_string(sequence),
                .conversation_id = older.id,
                .sequence = sequence,
                .trigger_message_id = "m",
                .status = status,
                .created_at = "2026-01-01T00:00:00Z" }));

    checked(migrate(db));

    // The list takes its order from an index and its active runs from the index of those alone,
    // with no sort of its own; only the few active runs of one conversation may need one.
    std::vector<std::pair<int, std::string>> plan;
    auto explained = checked(db.prepare("EXPLAIN QUERY PLAN " + conversation_list_sql()));
    explained.bind(project.id).bind("active");
    // In SQLite's plan rows, column 1 is the parent step and column 3 the description.
    while (checked(explained.step()))
        plan.emplace_back(static_cast<int>(explained.integer(1)), explained.text(3));
    std::string described;
    for (auto const& [parent, detail] : plan)
        described += std::to_string(parent) + " " + detail + "\n";
    // Parent 0 marks the outermost steps; a sort inside a nested step is allowed.
    for (auto const& [parent, detail] : plan)
        if (parent == 0) {
            EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << described;
        }
    EXPECT_NE(described.find("USING INDEX conversations_by_project"), std::string::npos) << described;
    EXPECT_NE(described.find("USING INDEX active_runs_by_conversation"), std::string::npos) << described;

    auto listed = checked(list_conversations(db, project.id, "active"));
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].id, newer.id);
    EXPECT_EQ(listed[0].active_run_status, std::nullopt);
    EXPECT_EQ(listed[1].id, older.id);
    EXPECT_EQ(listed[1].active_run_status, "running");
}

}
