#include "base/reply_buffers.h"

#include <gtest/gtest.h>

namespace qm {

TEST(ReplyBuffers, AKeptBufferComesBackEmptyAndOnlyWithinTheLimits)
{
    constexpr std::size_t MAX_CAPACITY = 64 * 1024;
    struct Case {
        char const* name;
        std::size_t written;
        bool kept;
    };
    std::vector<Case> const cases {
        { "short reply", 100, true },
        { "reply up to the limit", MAX_CAPACITY, true },
        { "reply beyond the limit", MAX_CAPACITY + 1, false },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        ReplyBuffers buffers(1, MAX_CAPACITY);
        char const* memory = nullptr;
        {
            auto text = buffers.take();
            text->assign(entry.written, 'x');
            memory = text->data();
        }
        EXPECT_EQ(buffers.kept(), entry.kept ? 1U : 0U);
        auto again = buffers.take();
        // Nothing of the previous reply shows in the next one.
        EXPECT_EQ(*again, "");
        if (entry.kept) {
            EXPECT_EQ(again->data(), memory);
            EXPECT_GE(again->capacity(), entry.written);
        }
        EXPECT_EQ(buffers.kept(), 0U);
    }
}

TEST(ReplyBuffers, KeepsNoMoreThanItsNumber)
{
    ReplyBuffers buffers(2, 1024);
    {
        std::vector<std::shared_ptr<std::string>> taken;
        for (int index = 0; index < 5; ++index) {
            taken.push_back(buffers.take());
            taken.back()->assign("reply " + std::to_string(index));
        }
        // Buffers in use are distinct.
        for (std::size_t index = 1; index < taken.size(); ++index)
            EXPECT_NE(taken[index]->data(), taken[0]->data());
    }
    EXPECT_EQ(buffers.kept(), 2U);
}

}
