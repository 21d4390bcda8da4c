#include "platform/os/line_splitter.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    using Lines = std::vector<std::string>;

    // Feeds the chunks one read at a time, then ends the stream.
    Lines split(std::vector<std::string_view> chunks)
    {
        LineSplitter splitter;
        Lines lines;
        for (auto chunk : chunks) {
            for (auto& line : splitter.feed(chunk))
                lines.push_back(std::move(line));
        }
        if (auto rest = splitter.finish())
            lines.push_back(std::move(*rest));
        return lines;
    }

    TEST(LineSplitter, KeepsEachTerminator)
    {
        EXPECT_EQ(split({ "a\nb\r\n\nc" }), (Lines { "a\n", "b\r\n", "\n", "c" }));
        EXPECT_EQ(split({ "done\n" }), (Lines { "done\n" }));
        EXPECT_EQ(split({ "" }), Lines {});
    }

    TEST(LineSplitter, CarriageReturnEndsALineOnlyWhenNoLineFeedIsWaiting)
    {
        EXPECT_EQ(split({ "10%\r20%\r" }), (Lines { "10%\r", "20%\r" }));
        // A line feed among the bytes read so far wins: the carriage returns stay inside the line.
        EXPECT_EQ(split({ "10%\r20%\rdone\n" }), (Lines { "10%\r20%\rdone\n" }));
        // "\r\n" split across two reads: the carriage return has already ended its line.
        EXPECT_EQ(split({ "half\r", "\n" }), (Lines { "half\r", "\n" }));
        EXPECT_EQ(split({ "a\rb\nc\rd" }), (Lines { "a\rb\n", "c\r", "d" }));
    }

    TEST(LineSplitter, JoinsALineReadInPieces)
    {
        EXPECT_EQ(split({ "par", "tial", " line\n", "next" }), (Lines { "partial line\n", "next" }));
        EXPECT_EQ(split({ "no end", " at all" }), (Lines { "no end at all" }));
    }

}
}
