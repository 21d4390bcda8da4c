/*
 * Checks that the dialog button texts follow a page's language tag, compared without regard to
 * case, and fall back to English for other languages and for an empty tag.
 */
#include "lib/page_policy/page_dialog_texts.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(PageDialogTexts, ButtonsSpeakThePagesLanguage)
    {
        struct Case {
            char const* language;
            char const* cancel;
            char const* close;
        };
        // The tag's first part has to be "zh" as a whole: "ZH-tw" matches in spite of its
        // capitals, while "zhx" merely starts with the same letters and gets the English texts.
        Case const cases[] = {
            { "zh-CN", "取消(_C)", "关闭(_C)" },
            { "zh", "取消(_C)", "关闭(_C)" },
            { "ZH-tw", "取消(_C)", "关闭(_C)" },
            { "en-US", "_Cancel", "_Close" },
            { "en", "_Cancel", "_Close" },
            // The page's own default for what it does not speak, and for a page that says nothing.
            { "de-DE", "_Cancel", "_Close" },
            { "", "_Cancel", "_Close" },
            { "zhx", "_Cancel", "_Close" },
        };
        for (auto const& entry : cases) {
            auto texts = page_dialog_texts(entry.language);
            EXPECT_EQ(texts.cancel, entry.cancel) << entry.language;
            EXPECT_EQ(texts.close, entry.close) << entry.language;
        }
        EXPECT_EQ(page_dialog_texts("zh-CN").ok, "确定(_O)");
        EXPECT_EQ(page_dialog_texts("en-US").ok, "_OK");
        EXPECT_EQ(
            page_dialog_texts("en-US").close_question, "Close the window? Changes that are not saved will be lost.");
    }

}
}
