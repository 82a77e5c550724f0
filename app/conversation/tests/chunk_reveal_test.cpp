#include <gtest/gtest.h>

#include "app/conversation/chunk_reveal.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(ChunkReveal, Steps) {
    const std::pair<qsizetype, int> cases[] = {{-3, 1}, {0, 1},    {1, 1},     {8, 1},      {9, 2},
                                               {20, 3}, {100, 10}, {1000, 42}, {100000, 42}};
    for (const auto& [remaining, step] : cases) EXPECT_EQ(revealStepForRemainingRunes(remaining), step) << remaining;
}

TEST(ChunkReveal, Prefixes) {
    const QString text = u("a😀b正");
    EXPECT_EQ(runeCount(text), 4);
    EXPECT_EQ(prefixByRunes(text, -1), QString());
    EXPECT_EQ(prefixByRunes(text, 0), QString());
    EXPECT_EQ(prefixByRunes(text, 1), u("a"));
    EXPECT_EQ(prefixByRunes(text, 2), u("a😀"));  // the pair stays whole
    EXPECT_EQ(prefixByRunes(text, 4), text);
    EXPECT_EQ(prefixByRunes(text, 9), text);
    // A lone surrogate counts as one rune of its own.
    const QString lone = QString(QChar(0xD83D)) + u("x");
    EXPECT_EQ(runeCount(lone), 2);
    EXPECT_EQ(prefixByRunes(lone, 1), QString(QChar(0xD83D)));
}

TEST(ChunkReveal, Restarts) {
    EXPECT_FALSE(chunkRevealRestarts(u("正在读取"), 4, u("正在读取文件")));
    EXPECT_FALSE(chunkRevealRestarts(u("hello "), 6, u("hello\nworld")));  // trailing white space aside
    EXPECT_TRUE(chunkRevealRestarts(u("正在读取"), 4, u("正在")));         // fewer runes than revealed
    EXPECT_TRUE(chunkRevealRestarts(u("正在读取"), 4, u("已读取文件")));   // the beginning was rewritten
    EXPECT_FALSE(chunkRevealRestarts(QString(), 0, u("anything")));
}

}  // namespace
}  // namespace kelto
