/*
 * Checks the parser that notes repeated object keys, its limits on depth and width, and the typed
 * readers that take one value out of a document. Repeats do not make parsing fail: they come back
 * beside the value as a set of JSON Pointers, for the caller to judge. Exceeded limits and
 * mismatched types come back as error texts, compared here word for word.
 */
#include "common/strict_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(StrictJson, NotesRepeatedKeysByPointerAtEveryDepth)
    {
        auto document = parse_strict_json(R"({"a": 1, "b": {"c/d": 1, "c/d": 2}, "l": [{"x": 1, "x": 1}], "a": 2})");
        ASSERT_TRUE(document) << document.error();
        // A slash inside a key is written ~1 in a JSON Pointer, so c/d gives /b/c~1d. The last of
        // two equal keys wins, so its value below is 2.
        EXPECT_EQ(document->duplicate_keys, (std::set<std::string> { "/a", "/b/c~1d", "/l/0/x" }));
        EXPECT_EQ(document->value["b"]["c/d"], 2);
    }

    TEST(StrictJson, DocumentsBeyondTheReadersLimitsAreRefusedBeforeTheyAreBuilt)
    {
        // Arrays nested far deeper than any document of ours, with a member after them, and an
        // object of more members than one holds: each a description, neither a crash.
        std::string deep = R"({"notes":)" + std::string(20'000, '[') + std::string(20'000, ']') + R"(,"b":1})";
        std::string wide = "{";
        for (int member = 0; member < 20'000; ++member)
            wide += fmt::format("{}\"k{}\":{}", member ? "," : "", member, member);
        wide += "}";
        EXPECT_EQ(parse_strict_json(deep).error(), "arrays and objects nested deeper than 64 levels");
        EXPECT_EQ(parse_strict_json(wide).error(), "an object with more than 10000 members");
        // The path must shrink again when a nested array ends: the outer repeat is plain /a.
        auto within = parse_strict_json(R"({"a":[[{"b":[1,{"b":2,"b":3}]}]],"a":0})");
        ASSERT_TRUE(within) << within.error();
        EXPECT_EQ(within->duplicate_keys, (std::set<std::string> { "/a", "/a/0/0/b/1/b" }));
    }

    TEST(StrictJson, ReadersDescribeWhatTheyFound)
    {
        EXPECT_EQ(read_json_string(Json(nullptr)).error(), "invalid type: null, expected a string");
        EXPECT_EQ(read_json_bool(Json("yes")).error(), "invalid type: string \"yes\", expected a boolean");
        EXPECT_EQ(read_json_f64(Json::array()).error(), "invalid type: sequence, expected f64");
        EXPECT_EQ(read_json_u64(Json(1.5)).error(), "invalid type: floating point `1.5`, expected u64");
        EXPECT_EQ(read_json_u64(Json(-1)).error(), "invalid value: integer `-1`, expected u64");
        // This is 2^64 - 1, which a double could not hold exactly.
        EXPECT_EQ(read_json_u64(Json::parse("18446744073709551615")).value(), UINT64_MAX);
        EXPECT_EQ(read_json_f64(Json(10)).value(), 10.0);
        EXPECT_EQ(read_json_u16(Json(true)).error(), "invalid type: boolean `true`, expected u16");
    }

}
}
