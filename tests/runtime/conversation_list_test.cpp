#include "server/json_text.h"
#include "server/json_writer.h"
#include "store/conversation_store.h"
#include "store/migrations.h"
#include "store/project_store.h"
#include "store/run_store.h"

#include "support/checked.h"

#include <gtest/gtest.h>

namespace qm {

namespace {

    using test::checked;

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
        auto optional = [](std::optional<std::string> const& text) { return text ? Json(*text) : Json(); };
        Json list = Json::array();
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

    struct Case {
        std::string title;
        std::optional<std::string> model_profile_id;
        std::optional<std::string> model_id;
        std::vector<std::string> run_statuses;
        bool archived;
        // What the list shows: the title after the replacement of malformed UTF-8, the run status.
        std::string listed_title;
        std::optional<std::string> active_run_status;
    };

}

TEST(ConversationList, WrittenRowByRowReadsAsTheTreeDid)
{
    auto db = checked(Database::open(":memory:"));
    checked(migrate(db));
    auto project = checked(insert_project(db, "/projects/awkward", "Awkward"));
    auto other = checked(insert_project(db, "/projects/other", "Other"));
    checked(insert_conversation(db, { other.id, "Elsewhere", std::nullopt, std::nullopt }));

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
        auto conversation
            = checked(insert_conversation(db, { project.id, "New chat", entry.model_profile_id, entry.model_id }));
        checked(rename_conversation(db, conversation.id, entry.title));
        if (entry.archived)
            checked(set_conversation_lifecycle(db, conversation.id, "archived"));
        for (auto const& status : entry.run_statuses) {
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
        EXPECT_EQ(written, tree_list(db, project.id, state));

        // The values themselves, newest first, as the cases put them in.
        auto listed = Json::parse(written);
        std::vector<Case const*> expected;
        for (auto const& entry : cases)
            if (entry.archived == (state == "archived"))
                expected.insert(expected.begin(), &entry);
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            auto const& item = listed[index];
            auto const& entry = *expected[index];
            SCOPED_TRACE(entry.listed_title);
            std::vector<std::string> keys;
            for (auto const& [key, value] : item.items())
                keys.push_back(key);
            EXPECT_EQ(keys,
                (std::vector<std::string> { "id", "project_id", "title", "lifecycle_state", "model_profile_id",
                    "model_id", "active_run_status", "created_at", "updated_at" }));
            EXPECT_EQ(item["project_id"], project.id);
            EXPECT_EQ(item["title"], entry.listed_title);
            EXPECT_EQ(item["lifecycle_state"], state);
            EXPECT_EQ(item["model_profile_id"], entry.model_profile_id ? Json(*entry.model_profile_id) : Json());
            EXPECT_EQ(item["active_run_status"], entry.active_run_status ? Json(*entry.active_run_status) : Json());
        }
    }
    EXPECT_EQ(list_text(db, "no such project", "active"), "[]");
}

TEST(JsonWriter, EachByteAtEachPlaceIsWrittenAsTheSerializerWritesIt)
{
    // Strings are checked eight bytes at a time and the rest one by one: every length around
    // those steps, with a byte that needs escaping at every place of it.
    std::vector<std::string> const specials { "\"", "\\", std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\xc3\xa9",
        "\x80", "\xff", " " };
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t place = 0; place <= length; ++place) {
            for (auto const& special : specials) {
                std::string text(length, 'a');
                if (place < length)
                    text.replace(place, 1, special);
                SCOPED_TRACE(Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
                std::string written = "prefix";
                {
                    JsonWriter writer(written);
                    writer.begin_array();
                    writer.value(std::string_view(text));
                    writer.value(std::string_view(text).substr(0, place));
                    writer.end_array();
                }
                EXPECT_EQ(written, "prefix" + json_text(Json::array({ text, text.substr(0, place) })));
            }
        }
    }
}

}
