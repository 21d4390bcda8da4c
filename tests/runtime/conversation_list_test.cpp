/*
 * Checks the conversation list as JSON text at four levels: the list written straight from the
 * store, the kept copy of that text, the bounded holder of kept texts, and the JSON writer on
 * single strings. The list tests compare with two references, a tree of JSON values serialized at
 * once and a text written anew from the database. The tests of the kept list first have it kept,
 * then change data, and require the next answer to equal a new one. Each test sets up its own
 * database or objects, so no test depends on another's data.
 */
#include "base/json_text.h"
#include "base/json_writer.h"
#include "store/conversation_store.h"
#include "store/migrations.h"
#include "store/project_store.h"
#include "store/run_store.h"

#include "support/checked.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>

namespace qm {

namespace {

    using test::checked;

    // Writes the list anew on each call, so the tests of the kept list can take its result as what
    // the database holds now.
    std::string list_text(Database& db, std::string_view project_id, std::string_view state)
    {
        std::string text;
        checked(write_conversation_list_json(db, project_id, state, text));
        return text;
    }

    // The list as it was answered before it was written row by row: each conversation built as a
    // tree with its members named here, then the whole list serialized at once.
    std::string tree_list(Database& db, std::string_view project_id, std::string_view state)
    {
        // An absent value becomes JSON null, which keeps it apart from an empty string: the third
        // case below has no profile but the model id "".
        auto optional = [](std::optional<std::string> const& text) { return text ? Json(*text) : Json(); };
        // Starts as an array because a default Json is null: a project without conversations would
        // then serialize as null instead of [].
        Json list = Json::array();
        // The order of the members counts, since the resulting text is compared byte for byte with
        // the written one.
        for (auto const& conversation : checked(list_conversations(db, project_id, state)))
            list.push_back(Json {
                { "id", conversation.id },
                { "project_id", conversation.project_id },
                { "title", conversation.title },
                { "lifecycle_state", conversation.lifecycle_state },
                { "model_profile_id", optional(conversation.model_profile_id) },
                { "model_id", optional(conversation.model_id) },
                { "active_run_status", optional(conversation.active_run_status) },
                { "created_at", conversation.created_at },
                { "updated_at", conversation.updated_at },
            });
        return json_text(list);
    }

    // A store call that answers as a route would, expected to be accepted.
    template <typename T> void accepted(DomainResult<T> const& reply)
    {
        // Throwing ends the test with the error's text, so no later comparison runs on a change
        // that was refused.
        if (!reply)
            throw std::runtime_error(reply.error().text);
    }

    struct Case {
        std::string title;
        std::optional<std::string> model_profile_id;
        std::optional<std::string> model_id;
        // Inserted in this order with sequence numbers taken one after another, so the first entry
        // is the earliest run.
        std::vector<std::string> run_statuses;
        bool archived;
        // What the list shows: the title after the replacement of malformed UTF-8, the run status.
        std::string listed_title;
        // Completed and failed runs do not show. With failed, waiting_approval and queued the list
        // shows waiting_approval, the earlier of the two still open.
        std::optional<std::string> active_run_status;
    };

}

TEST(ConversationList, WrittenRowByRowReadsAsTheTreeDid)
{
    auto db = checked(Database::open(":memory:"));
    checked(migrate(db));
    auto project = checked(insert_project(db, "/projects/awkward", "Awkward"));
    auto other = checked(insert_project(db, "/projects/other", "Other"));
    // Has to stay out of both lists checked below; the comparison of sizes would catch it.
    checked(insert_conversation(db, { other.id, "Elsewhere", std::nullopt, std::nullopt }));

    // The control-character literal has 16 characters; the length 17 takes in its terminating
    // zero, so that title ends in a zero byte which has to survive. In the malformed title \xff
    // and \xfe are replaced one by one, while the cut-off sequence \xe4\xb8 becomes a single
    // U+FFFD.
    std::vector<Case> const cases {
        { "New chat", std::nullopt, std::nullopt, {}, false, "New chat", std::nullopt },
        { "He said \"hi\" \\ bye /", "profile \"a\"", "model\\b", {}, false, "He said \"hi\" \\ bye /", std::nullopt },
        { std::string("ctl \x01\x1f\b\f\n\r\t\x7f end", 17), std::nullopt, "", { "completed" }, false,
            std::string("ctl \x01\x1f\b\f\n\r\t\x7f end", 17), std::nullopt },
        { "中文标题 — ünïcödé 😀 \u2028</script>", "p", std::nullopt, { "running", "queued" }, false,
            "中文标题 — ünïcödé 😀 \u2028</script>", "running" },
        { "bad \xff\xfe bytes \xe4\xb8", std::nullopt, "m \xc3", { "queued" }, false, "bad \ufffd\ufffd bytes \ufffd",
            "queued" },
        { "", std::nullopt, std::nullopt, { "failed", "waiting_approval", "queued" }, false, "", "waiting_approval" },
        { "Archived \"old\"", "p", "m", {}, true, "Archived \"old\"", std::nullopt },
        { "Archived\tbusy", std::nullopt, std::nullopt, { "resuming" }, true, "Archived\tbusy", "resuming" },
    };
    for (auto const& entry : cases) {
        // Each conversation is renamed, archived and given its runs before the next one is
        // inserted, so the case order is also the order of the last changes.
        auto conversation
            = checked(insert_conversation(db, { project.id, "New chat", entry.model_profile_id, entry.model_id }));
        checked(rename_conversation(db, conversation.id, entry.title));
        // Archiving comes before the runs, so the last case starts a run in an archived
        // conversation, which must still list resuming.
        if (entry.archived)
            checked(set_conversation_lifecycle(db, conversation.id, "archived"));
        for (auto const& status : entry.run_statuses) {
            // The sequence is taken for one conversation, so the run id below puts the
            // conversation's id in front to tell apart runs with the same number.
            auto sequence = checked(take_run_sequence(db, conversation.id));
            checked(insert_run(db,
                qm::Run { .id = conversation.id + "-" + std::to_string(sequence),
                    .conversation_id = conversation.id,
                    .sequence = sequence,
                    .trigger_message_id = "m",
                    .status = status,
                    .created_at = "2026-01-01T00:00:00Z" }));
        }
    }

    for (std::string state : { "active", "archived" }) {
        SCOPED_TRACE(state);
        auto written = list_text(db, project.id, state);
        // Equal bytes cover what parsing would hide, such as escapes and spacing. Both sides read
        // the same store, though, so a wrong value could be wrong in both; the checks after this
        // one compare with the cases instead.
        EXPECT_EQ(written, tree_list(db, project.id, state));

        // The values themselves, newest first, as the cases put them in.
        auto listed = Json::parse(written);
        std::vector<Case const*> expected;
        // Inserting at the front reverses the case order: the active list starts with the empty
        // title, the archived one with the busy conversation.
        for (auto const& entry : cases)
            if (entry.archived == (state == "archived"))
                expected.insert(expected.begin(), &entry);
        // Ends the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            auto const& item = listed[index];
            auto const& entry = *expected[index];
            SCOPED_TRACE(entry.listed_title);
            // Collected into a vector so that the comparison covers the order of the members as
            // well as their names.
            std::vector<std::string> keys;
            for (auto const& [key, value] : item.items())
                keys.push_back(key);
            EXPECT_EQ(keys,
                (std::vector<std::string> { "id", "project_id", "title", "lifecycle_state", "model_profile_id",
                    "model_id", "active_run_status", "created_at", "updated_at" }));
            EXPECT_EQ(item["project_id"], project.id);
            // Compared with the listed form, since malformed bytes come back as U+FFFD and the
            // title given to the rename would not match.
            EXPECT_EQ(item["title"], entry.listed_title);
            EXPECT_EQ(item["lifecycle_state"], state);
            EXPECT_EQ(item["model_profile_id"], entry.model_profile_id ? Json(*entry.model_profile_id) : Json());
            EXPECT_EQ(item["active_run_status"], entry.active_run_status ? Json(*entry.active_run_status) : Json());
        }
    }
    // An unknown project is answered with an empty array and not with an error.
    EXPECT_EQ(list_text(db, "no such project", "active"), "[]");
}

TEST(ConversationList, AKeptListIsAnsweredAgainOnlyUntilTheDataChanges)
{
    // A file is needed because the last mutation opens a second connection; with :memory: each
    // connection would have a database of its own.
    test::TempDir folder;
    auto db = checked(Database::open(folder / "store.sqlite3"));
    checked(migrate(db));
    auto project = checked(insert_project(db, "/projects/kept", "Kept"));
    auto other = checked(insert_project(db, "/projects/other", "Other"));
    std::vector<std::string> ids;
    for (int index = 0; index < 3; ++index)
        ids.push_back(checked(insert_conversation(db, { project.id, "New chat", std::nullopt, std::nullopt })).id);
    checked(insert_conversation(db, { other.id, "Elsewhere", std::nullopt, std::nullopt }));
    // From here ids[0] and ids[1] are active and ids[2] is archived, which the archive and restore
    // steps rely on.
    checked(set_conversation_lifecycle(db, ids[2], "archived"));

    auto kept = [&](std::string const& project_id, std::string const& state) {
        return checked(kept_conversation_list_json(db, project_id, state));
    };
    // Without a change in between, the very text of the first answer comes back.
    auto first = kept(project.id, "active");
    EXPECT_EQ(*first, list_text(db, project.id, "active"));
    // Compares addresses, not contents, to show that nothing was written anew. The variable first
    // still holds the earlier text, so a new one could not turn up at the same address.
    EXPECT_EQ(kept(project.id, "active").get(), first.get());

    // The run id depends on the conversation alone, so the run ended later is the one started
    // before, with another status.
    auto run = [&](std::string const& conversation_id, std::string const& status) {
        return qm::Run { .id = "run-" + conversation_id,
            .conversation_id = conversation_id,
            .sequence = 1,
            .trigger_message_id = "m",
            .status = status,
            .created_at = "2026-01-01T00:00:00Z" };
    };
    struct Mutation {
        char const* name;
        std::function<void()> apply;
    };
    // The steps run in this order on one database and build on each other. Archive moves ids[1],
    // so its deletion shows in the archived list; restore brings back ids[2], so its later rename
    // shows in the active one. At the reorder ids[0], ids[2] and the fresh conversation are
    // active, and only ids[0] is named.
    std::vector<Mutation> const mutations {
        { "create",
            [&] {
                checked(insert_conversation(db, { project.id, "Fresh", std::nullopt, std::nullopt }));
            } },
        { "rename", [&] { checked(rename_conversation(db, ids[0], "Renamed")); } },
        { "archive", [&] { checked(set_conversation_lifecycle(db, ids[1], "archived")); } },
        { "restore", [&] { checked(set_conversation_lifecycle(db, ids[2], "active")); } },
        { "reorder", [&] { accepted(reorder_conversations(db, project.id, "active", { ids[0] })); } },
        { "change the model", [&] { checked(set_conversation_model(db, ids[0], "profile", "model")); } },
        { "start a run", [&] { checked(insert_run(db, run(ids[0], "running"))); } },
        { "end the run", [&] { checked(update_run(db, run(ids[0], "succeeded"))); } },
        { "delete", [&] { accepted(delete_conversation(db, ids[1])); } },
        { "rename through another connection",
            [&] {
                // This connection lives only for the step. The first connection makes no change of
                // its own here and must still notice that its kept text is out of date.
                auto second = checked(Database::open(folder / "store.sqlite3"));
                checked(rename_conversation(second, ids[2], "Renamed elsewhere"));
            } },
    };
    struct Listed {
        std::string project_id;
        std::string state;
    };
    // Archiving and restoring change two lists of a project at once, and the other project must go
    // on getting its own answers.
    std::vector<Listed> const lists {
        { project.id, "active" },
        { project.id, "archived" },
        { other.id, "active" },
        { other.id, "archived" },
    };
    for (auto const& mutation : mutations) {
        SCOPED_TRACE(mutation.name);
        // Asking for each list before the change gets its text kept; without that, no outdated
        // text could be served afterwards and the comparison would prove little.
        std::vector<std::string> before;
        for (auto const& list : lists)
            before.push_back(*kept(list.project_id, list.state));
        mutation.apply();
        // Guards the test itself: a step that altered no list would pass the comparison even if
        // kept texts were never renewed.
        bool changed = false;
        for (std::size_t index = 0; index < lists.size(); ++index) {
            auto const& list = lists[index];
            SCOPED_TRACE(list.project_id + " " + list.state);
            auto expected = list_text(db, list.project_id, list.state);
            EXPECT_EQ(*kept(list.project_id, list.state), expected);
            changed = changed || expected != before[index];
        }
        EXPECT_TRUE(changed) << "the mutation shows in some list";
    }
}

TEST(ConversationList, AListReadWithinATransactionIsNotKeptBeyondIt)
{
    auto db = checked(Database::open(":memory:"));
    checked(migrate(db));
    auto project = checked(insert_project(db, "/projects/p", "P"));
    auto id = checked(insert_conversation(db, { project.id, "Before", std::nullopt, std::nullopt })).id;
    // Dereferenced into a copy, so the later comparison does not depend on which text is still
    // kept.
    auto before = *checked(kept_conversation_list_json(db, project.id, "active"));
    {
        // Never committed here, so leaving the block undoes the rename.
        auto transaction = checked(Transaction::begin(db));
        checked(rename_conversation(db, id, "Rolled back"));
        // The list has to show the uncommitted title, so the text kept before the transaction must
        // not be served.
        EXPECT_EQ(*checked(kept_conversation_list_json(db, project.id, "active")), list_text(db, project.id, "active"));
        EXPECT_FALSE(checked(db.data_mark())) << "no mark while changes may yet be undone";
    }
    // Had the text read inside the transaction been kept, the title "Rolled back" would come out
    // here.
    EXPECT_EQ(*checked(kept_conversation_list_json(db, project.id, "active")), before);
    EXPECT_EQ(before, list_text(db, project.id, "active"));
}

TEST(KeptTexts, KeepsWithinItsBoundsAndDropsTheLeastRecentlyServed)
{
    // One mark serves all the cases, so only the two bounds decide what stays.
    DataMark const mark { 1, 1 };
    auto text = [](std::size_t size, char fill) { return std::make_shared<std::string const>(size, fill); };
    struct Case {
        char const* name;
        std::size_t max_entries;
        std::size_t max_bytes;
        std::vector<std::pair<std::string, std::size_t>> kept;
        std::vector<std::string> served; // served in this order after keeping
        std::vector<std::string> remaining; // what can be found afterwards
    };
    // Three texts of 100 bytes exceed 250, so a goes and 200 remain. The text of 251 can never fit
    // and must not push out a. In the last case the new a replaces the old 200 bytes and makes 200
    // together with b; counting both would give 400 and cost an entry.
    std::vector<Case> const cases {
        { "within both bounds", 3, 300, { { "a", 100 }, { "b", 100 } }, {}, { "a", "b" } },
        { "one too many: the oldest goes", 2, 1000, { { "a", 10 }, { "b", 10 }, { "c", 10 } }, {}, { "b", "c" } },
        { "a served one stays", 2, 1000, { { "a", 10 }, { "b", 10 } }, { "a" }, { "a" } },
        { "too many bytes: the oldest goes", 4, 250, { { "a", 100 }, { "b", 100 }, { "c", 100 } }, {}, { "b", "c" } },
        { "larger than the bound alone: not kept", 4, 250, { { "a", 100 }, { "big", 251 } }, {}, { "a" } },
        { "kept again: replaced", 4, 250, { { "a", 200 }, { "a", 100 }, { "b", 100 } }, {}, { "a", "b" } },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        KeptTexts texts(entry.max_entries, entry.max_bytes);
        char fill = 'a';
        for (auto const& [key, size] : entry.kept)
            texts.keep(key, mark, text(size, fill++));
        // Finding a text also counts as using it: once a is served, b is the one that has to go
        // when "late" arrives.
        for (auto const& key : entry.served)
            EXPECT_TRUE(texts.find(key, mark)) << key;
        // "a served one stays": one more text after serving pushes out the other one.
        if (!entry.served.empty())
            texts.keep("late", mark, text(10, 'z'));
        std::size_t bytes = 0;
        std::vector<std::string> found;
        // Looked up in this fixed order, so the remaining keys of a case must be listed the same
        // way; "late" is not looked up.
        for (auto const& key : { "a", "b", "c", "big" }) {
            if (auto kept = texts.find(key, mark)) {
                found.push_back(key);
                bytes += kept->capacity();
            }
        }
        EXPECT_EQ(found, entry.remaining);
        EXPECT_LE(texts.count(), entry.max_entries);
        EXPECT_LE(texts.bytes(), entry.max_bytes);
        // Not an equality, because "late" counts in the total but is missing from the sum of the
        // texts found.
        EXPECT_GE(texts.bytes(), bytes);
    }

    KeptTexts texts(4, 1000);
    texts.keep("a", mark, text(10, 'a'));
    texts.keep("b", mark, text(10, 'b'));
    EXPECT_FALSE(texts.find("a", { 2, 1 })) << "another mark of our own";
    // The text b goes as well, though only a was asked for.
    EXPECT_EQ(texts.count(), 0U) << "a text of an earlier mark is dropped at once";
    texts.keep("a", mark, text(10, 'a'));
    EXPECT_FALSE(texts.find("a", { 1, 2 })) << "another connection's mark";
    // The byte total has to fall together with the entries, or later texts would be measured
    // against room that is in fact free.
    EXPECT_EQ(texts.bytes(), 0U);
}

TEST(JsonWriter, EachByteAtEachPlaceIsWrittenAsTheSerializerWritesIt)
{
    // Strings are checked eight bytes at a time and the rest one by one: every length around
    // those steps, with a byte that needs escaping at every place of it.
    std::vector<std::string> const specials { "\"", "\\", std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\xc3\xa9",
        "\x80", "\xff", " " };
    // Length 20 makes two steps of eight and a rest of four. The zero byte above is built with a
    // count, as the literal "\0" would turn into an empty string.
    for (std::size_t length = 0; length <= 20; ++length) {
        // A place equal to the length leaves the text plain, so strings with nothing replaced are
        // covered too.
        for (std::size_t place = 0; place <= length; ++place) {
            for (auto const& special : specials) {
                std::string text(length, 'a');
                if (place < length)
                    text.replace(place, 1, special);
                // The replacing handler is needed because dump throws on malformed UTF-8 by
                // default, as \x80 and \xff are here.
                SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
                // The writer has to append: text already in the target must stay in front.
                std::string written = "prefix";
                {
                    JsonWriter writer(written);
                    writer.begin_array();
                    writer.value(std::string_view(text));
                    // This view ends just before the special byte. With length 9 and place 8 it is
                    // eight letters with, for instance, a quote right behind, so a writer that
                    // took in bytes past the end would give another text.
                    writer.value(std::string_view(text).substr(0, place));
                    writer.end_array();
                }
                EXPECT_EQ(written, "prefix" + json_text(Json::array({ text, text.substr(0, place) })));
            }
        }
    }
}

}
