/*
 * Compares parse_json with Json::parse on documents that both accept, then checks its two kinds of
 * refusal: text that is not one JSON value, and text that goes beyond the JsonLimits for depth or
 * members. The error's beyond_limits flag tells them apart. Two small generators build inputs that
 * lie exactly at a limit or one past it.
 */
#include "common/json_parse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm {
namespace {

    // A depth of 2 gives "[[]]".
    std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

    // Two members give {"k0":0,"k1":1}. The keys are distinct, so the argument is also the
    // object's size.
    std::string object_of(std::size_t members)
    {
        std::string text = "{";
        for (std::size_t index = 0; index < members; ++index)
            text += fmt::format("{}\"k{}\":{}", index == 0 ? "" : ",", index, index);
        return text + "}";
    }

    TEST(ParseJson, ReadsDocumentsAsJsonParseDoes)
    {
        for (std::string const& text :
            std::vector<std::string> { R"({"b": [1, 2.5, "x", null, true], "a": {"c": {}}, "d": []})", "  7 ", "\"x\"",
                "[]", R"({"k": 1, "k": 2, "z": 3})", object_of(40) }) {
            auto parsed = parse_json(text);
            ASSERT_TRUE(parsed) << text << ": " << parsed.error().text;
            EXPECT_EQ(*parsed, Json::parse(text)) << text;
            EXPECT_EQ(parsed->dump(), Json::parse(text).dump()) << "the same key order: " << text;
        }
        // A repeated key keeps its first place and its last value, also once members are found by hash.
        auto repeated = parse_json(R"({"k": 1, "x": 0, "k": 2})");
        ASSERT_TRUE(repeated);
        EXPECT_EQ(repeated->dump(), R"({"k":2,"x":0})");
        auto many = object_of(30);
        // Turns the closing brace into a comma, so that the object goes on with a second k3 and
        // k29.
        many.back() = ',';
        many += R"("k3": "again", "k29": ["last"]})";
        ASSERT_TRUE(parse_json(many));
        EXPECT_EQ((*parse_json(many))["k3"], "again");
        EXPECT_EQ((*parse_json(many))["k29"], Json::array({ "last" }));
        // Still 30: the two repeated keys replaced values and added no members.
        EXPECT_EQ(parse_json(many)->size(), 30u);
    }

    TEST(ParseJson, RefusesWhatIsNotOneJsonValue)
    {
        // "{} {}" and "[1] x" begin with a complete value, so they are refused only because of
        // what follows it.
        for (std::string_view text : { "", "{", "[1,]", "{} {}", "nul", "{\"a\" 1}", "[1] x" }) {
            auto parsed = parse_json(text);
            ASSERT_FALSE(parsed) << text;
            EXPECT_FALSE(parsed.error().beyond_limits) << text;
            EXPECT_FALSE(parsed.error().text.empty()) << text;
            // The library's own prefix must not reach the message.
            EXPECT_FALSE(parsed.error().text.starts_with("[json.exception")) << parsed.error().text;
        }
    }

    TEST(ParseJson, StopsAtTheLimitsBeforeBuildingBeyondThem)
    {
        struct Case {
            std::string text;
            JsonLimits limits;
            // Empty where the text must be accepted.
            std::optional<std::string> failure;
        };
        // The pairs 64 and 65 levels, and 10,000 and 10,001 members, fix both default limits to
        // the exact number. The million opening brackets are never closed, yet the expected error
        // is the depth: parsing has to stop there, before it reaches the missing end.
        std::vector<Case> cases {
            { nested_arrays(64), {}, std::nullopt },
            { nested_arrays(65), {}, "arrays and objects nested deeper than 64 levels" },
            // What overflowed the stack: members after a deep one made the object copy it whole.
            { R"({"content":"x","capability_refs":)" + nested_arrays(20'000) + R"(,"b":1})", {},
                "arrays and objects nested deeper than 64 levels" },
            { std::string(1'000'000, '['), {}, "arrays and objects nested deeper than 64 levels" },
            { R"({"a":{"b":{"c":1}}})", { .max_depth = 2 }, "arrays and objects nested deeper than 2 levels" },
            { nested_arrays(128), STORED_JSON_LIMITS, std::nullopt },
            { object_of(10'000), {}, std::nullopt },
            { object_of(10'001), {}, "an object with more than 10000 members" },
            { "[" + object_of(3) + "," + object_of(4) + "]", { .max_members = 3 },
                "an object with more than 3 members" },
            // Repeating a key adds no member.
            { R"({"a":1,"b":2,"a":3})", { .max_members = 2 }, std::nullopt },
            { object_of(50'000), STORED_JSON_LIMITS, std::nullopt },
        };
        for (auto const& [text, limits, failure] : cases) {
            auto parsed = parse_json(text, limits);
            // Some texts are a million characters long; a failure message shows the first 60.
            auto shown = text.substr(0, 60);
            if (!failure) {
                ASSERT_TRUE(parsed) << shown << ": " << parsed.error().text;
                continue;
            }
            ASSERT_FALSE(parsed) << shown;
            EXPECT_TRUE(parsed.error().beyond_limits) << shown;
            EXPECT_EQ(parsed.error().text, *failure) << shown;
        }
    }

    TEST(ParseJson, DeepValuesAmongManyMembersAreBuiltWhole)
    {
        // Deep values before many members: built without the per-insert copies, and then copied once here.
        std::string text = "{";
        // Each array is 60 deep, and the object around it makes 61 levels, still within the
        // default 64.
        for (int index = 0; index < 5'000; ++index)
            text += fmt::format("\"m{}\":{},", index, nested_arrays(60));
        // Closes the comma that the loop leaves behind, and makes the count 5,001.
        text += "\"last\":true}";
        auto parsed = parse_json(text);
        ASSERT_TRUE(parsed) << parsed.error().text;
        Json copy = *parsed;
        EXPECT_EQ(copy, *parsed);
        EXPECT_EQ(copy.size(), 5'001u);
        EXPECT_EQ(copy["m4999"], Json::parse(nested_arrays(60)));
    }

}
}
