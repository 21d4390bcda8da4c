/*
 * Checks how the product configuration is read: the shipped document, the forms the parser
 * accepts, the exact text of its errors and the exit of the program on a broken document. Most
 * documents are made by with(), which swaps one piece of OBJECT_FORM, so a rejected case differs
 * from a valid document in a single place. parse_product_config returns its error, while
 * product_config_or_exit turns the same error into a fatal message.
 */
#include "product/product_config.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    constexpr std::string_view OBJECT_FORM = R"({
  "productName": "Quillmere", "technicalPrefix": "QUILLMERE",
  "paths": { "dataDirName": ".quillmere", "logFileName": "quillmere-desktop.log" },
  "runtime": { "sidecarName": "quillmere-runtime" },
  "ports": { "installedRuntime": 8767 },
  "migration": { "legacyDataDirName": ".orvendale" }
})";

    // Builds a document from OBJECT_FORM with one sub-record's text replaced.
    std::string with(std::string_view from, std::string_view to)
    {
        std::string text(OBJECT_FORM);
        // Only the first match is replaced, so `from` must be long enough to pick its place. With
        // its quotes, "Quillmere" matches the product name and not the names that merely contain
        // the word.
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    }

    TEST(ProductConfig, ShippedDocumentGivesTheSevenKeys)
    {
        ProductConfig config = load_product_config();
        EXPECT_EQ(config.productName, "Quillmere");
        EXPECT_EQ(config.technicalPrefix, "QUILLMERE");
        EXPECT_EQ(config.paths.dataDirName, ".quillmere");
        EXPECT_EQ(config.paths.logFileName, "quillmere-desktop.log");
        EXPECT_EQ(config.runtime.sidecarName, "quillmere-runtime");
        EXPECT_EQ(config.ports.installedRuntime, 8767);
        EXPECT_EQ(config.migration.legacyDataDirName, ".orvendale");
        // Comparing addresses shows that both names lead to one object, not to two equal copies.
        EXPECT_EQ(&init_product_config(), &*PRODUCT_CONFIG);
    }

    // An array fills a sub-record by position: [".data", "app.log"] gives dataDirName and then
    // logFileName. Unknown keys are ignored both at the top level ("extra") and inside a
    // sub-record ("legacyTheme").
    TEST(ProductConfig, ArrayFormsOfTheSubRecordsAndExtraKeysAreAccepted)
    {
        auto config = parse_product_config(R"({
      "extra": {"nested": [1, 2]}, "productName": "P", "technicalPrefix": "T",
      "paths": [".data", "app.log"], "runtime": ["side"], "ports": [8767],
      "migration": { "legacyDataDirName": ".old", "legacyTheme": "t" }
    })");
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->paths.dataDirName, ".data");
        EXPECT_EQ(config->paths.logFileName, "app.log");
        EXPECT_EQ(config->runtime.sidecarName, "side");
        EXPECT_EQ(config->ports.installedRuntime, 8767);
        EXPECT_EQ(config->migration.legacyDataDirName, ".old");
    }

    TEST(ProductConfig, EscapedTextsAndATrailingBlankAreAccepted)
    {
        auto config = parse_product_config(with(R"("Quillmere")", R"("Quill\u006dere\n")") + " \n\t");
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->productName, "Quillmere\n");
    }

    struct RejectedCase {
        std::string document;
        std::string description;
    };

    // GoogleTest finds this overload through the type's namespace and shows the expected error as
    // the parameter, which reads better than a dump of the object.
    void PrintTo(RejectedCase const& rejected, std::ostream* out) { *out << rejected.description; }

    class ProductConfigRejects : public testing::TestWithParam<RejectedCase> { };

    // The whole text is compared, so a change of wording in the parser fails here too.
    TEST_P(ProductConfigRejects, WithTheReadersDescription)
    {
        auto config = parse_product_config(GetParam().document);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), GetParam().description);
    }

    // A u16 ends at 65535, so 70000 and -1 are integers with an invalid value, while 8767.5
    // already has the wrong type. An array must have exactly as many elements as its sub-record
    // has fields: one too few and one too many both fail. The last two cases show that the array
    // form is not accepted for the document itself.
    INSTANTIATE_TEST_SUITE_P(Documents, ProductConfigRejects,
        testing::Values(RejectedCase { with("8767", "70000"), "invalid value: integer `70000`, expected u16" },
            RejectedCase { with("8767", "-1"), "invalid value: integer `-1`, expected u16" },
            RejectedCase { with("8767", "8767.5"), "invalid type: floating point `8767.5`, expected u16" },
            RejectedCase {
                with(R"("productName": "Quillmere",)", R"("productName": "Quillmere", "productName": "Quillmere",)"),
                "duplicate field `productName`" },
            RejectedCase { with(R"("sidecarName": "quillmere-runtime")", R"("sidecarName": "a", "sidecarName": "a")"),
                "duplicate field `sidecarName`" },
            RejectedCase { with(R"("productName": "Quillmere",)", ""), "missing field `productName`" },
            RejectedCase {
                with(R"({ "dataDirName": ".quillmere", "logFileName": "quillmere-desktop.log" })", R"([".quillmere"])"),
                "invalid length 1, expected struct ProductPaths with 2 elements" },
            RejectedCase { with(R"({ "dataDirName": ".quillmere", "logFileName": "quillmere-desktop.log" })",
                               R"(["a", "b", "c"])"),
                "invalid length 3, expected struct ProductPaths with 2 elements" },
            RejectedCase { with(R"({ "sidecarName": "quillmere-runtime" })", "[]"),
                "invalid length 0, expected struct ProductRuntime with 1 element" },
            RejectedCase { with(R"({ "installedRuntime": 8767 })", R"("8767")"),
                "invalid type: string \"8767\", expected struct ProductPorts" },
            RejectedCase { with(R"({ "legacyDataDirName": ".orvendale" })", "null"),
                "invalid type: null, expected struct ProductMigration" },
            RejectedCase { with(R"("QUILLMERE")", "7"), "invalid type: integer `7`, expected a string" },
            RejectedCase { "[]", "invalid type: sequence, expected a map of struct ProductConfig" },
            RejectedCase { R"(["P", "T", [".data", "app.log"], ["side"], [8767], [".old"]])",
                "invalid type: sequence, expected a map of struct ProductConfig" }));

    TEST(ProductConfig, TextAfterTheDocumentIsRejected)
    {
        auto config = parse_product_config(std::string(OBJECT_FORM) + " x");
        ASSERT_FALSE(config);
        EXPECT_TRUE(config.error().starts_with("parse error at line 7, column 3")) << config.error();
        EXPECT_TRUE(config.error().ends_with("expected end of input")) << config.error();
    }

    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // pattern is matched against standard error, and its ^ and $ allow nothing before or after the
    // one line.
    TEST(ProductConfigDeathTest, BrokenDocumentEndsTheProgramWithTheFatalText)
    {
        EXPECT_EXIT(product_config_or_exit(with("8767", "70000")), testing::ExitedWithCode(101),
            "^product\\.config\\.json must be valid JSON: invalid value: integer `70000`, expected u16\n$");
    }

}
}
