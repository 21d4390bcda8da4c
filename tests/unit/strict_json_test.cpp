#include "common/strict_json.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(StrictJson, NotesRepeatedKeysByPointerAtEveryDepth)
    {
        auto document = parse_strict_json(R"({"a": 1, "b": {"c/d": 1, "c/d": 2}, "l": [{"x": 1, "x": 1}], "a": 2})");
        ASSERT_TRUE(document) << document.error();
        EXPECT_EQ(document->duplicate_keys, (std::set<std::string> { "/a", "/b/c~1d", "/l/0/x" }));
        EXPECT_EQ(document->value["b"]["c/d"], 2);
    }

    TEST(StrictJson, ReadersDescribeWhatTheyFound)
    {
        EXPECT_EQ(read_json_string(Json(nullptr)).error(), "invalid type: null, expected a string");
        EXPECT_EQ(read_json_bool(Json("yes")).error(), "invalid type: string \"yes\", expected a boolean");
        EXPECT_EQ(read_json_f64(Json::array()).error(), "invalid type: sequence, expected f64");
        EXPECT_EQ(read_json_u64(Json(1.5)).error(), "invalid type: floating point `1.5`, expected u64");
        EXPECT_EQ(read_json_u64(Json(-1)).error(), "invalid value: integer `-1`, expected u64");
        EXPECT_EQ(read_json_u64(Json::parse("18446744073709551615")).value(), UINT64_MAX);
        EXPECT_EQ(read_json_f64(Json(10)).value(), 10.0);
        EXPECT_EQ(read_json_u16(Json(true)).error(), "invalid type: boolean `true`, expected u16");
    }

}
}
