#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/motion_curves.h"
#include "app/ui/stream_focus_tracker.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }
constexpr qint64 ms = 1000;

TEST(StreamFocusTracker, SettledLength) {
    struct Case {
        const char* previous;
        const char* text;
        qsizetype settled;
    };
    const Case cases[] = {
        {"", "abc", 0},
        {"abc", "abcde", 3},
        {"abcdef", "abXdefg", 2},
        {"abc", "ab", 2},
        {"abc", "xyz", 0},
        {"abc", "abc", 3},
        // A cluster the new text extends comes into focus again whole.
        {"hi 👍", "hi 👍🏽", 3},
        {"e", "e\u0301x", 0},
        {"ae\u0301", "ae\u0301b", 3},
        // Never inside a surrogate pair: the common prefix stops at a differing low half.
        {"a😀", "a😁", 1},
        {"正在读取", "正在读取文件", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settledFocusLength(u(c.previous), u(c.text)), c.settled) << c.previous << " -> " << c.text;
    }
}

// The settled length as the whole text's clusters give it.
qsizetype settledByWholeText(const QString& previous, const QString& text) {
    qsizetype common = 0;
    while (common < std::min(previous.size(), text.size()) && previous[common] == text[common]) ++common;
    qsizetype s = 0;
    if (common == previous.size() && !previous.isEmpty()) {
        QTextBoundaryFinder last(QTextBoundaryFinder::Grapheme, previous);
        last.toEnd();
        s = last.toPreviousBoundary();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(s);
    for (qsizetype next = finder.toNextBoundary(); next >= 0 && next <= common; next = finder.toNextBoundary())
        s = next;
    return s;
}

// Only the end of a long text is segmented; clusters that reach back far
// (emoji sequences, flags, marks, Hangul, a CR LF) and runs with nothing to
// anchor on agree with the whole text's clusters, growing and edited.
TEST(StreamFocusTracker, SettledLengthOfALongTextAgreesWithItsWholeClusters) {
    const QString flags = u("🇨🇳🇯🇵🇩🇪").repeated(100);  // nothing to anchor on for 600 units
    const QString text =
        u("Plain text, 中文的句子。") +
        u("👨‍👩‍👧‍👦 family, e\u0301 mark, か\u3099き, 한국어 \u1100\u1161\u11A8 jamo,\r\n")
            .repeated(12) +
        flags + u("tail 👍🏽 done");
    for (qsizetype n = 1; n < text.size(); n += 3) {
        const QString previous = text.left(n);
        for (const QString& next : {text.left(n + 1), text.left(n + 7), text.left(n - 1) + u("x"), text})
            ASSERT_EQ(settledFocusLength(previous, next), settledByWholeText(previous, next)) << n;
    }
}

TEST(StreamFocusTracker, ChunksFollowTheText) {
    StreamFocusTracker tracker;
    tracker.sync(u("abc"), true, 0);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{0, 3, 0}}));  // the first text fades in whole
    EXPECT_FALSE(tracker.advance(750 * ms));
    tracker.sync(u("abcde"), true, 800 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{3, 5, 800 * ms}}));
    EXPECT_FALSE(tracker.easedAt(2, 800 * ms).has_value());
    tracker.sync(u("abcdefg"), true, 1000 * ms);
    tracker.sync(u("abcdefgh"), true, 1200 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{3, 5, 800 * ms}, {5, 7, 1000 * ms}, {7, 8, 1200 * ms}}));
    // Bursts sharpen one after another.
    EXPECT_TRUE(tracker.advance(1550 * ms));
    EXPECT_EQ(tracker.chunks().size(), 2);
    EXPECT_TRUE(tracker.advance(1949 * ms));
    EXPECT_FALSE(tracker.advance(1950 * ms));
    // A replacement keeps what lies before the change, cut there.
    tracker.sync(u("abcdefghij"), true, 2000 * ms);
    tracker.sync(u("abcdefghiXYZ"), true, 2100 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{8, 9, 2000 * ms}, {9, 12, 2100 * ms}}));
}

TEST(StreamFocusTracker, ReplacementCutsEarlierChunks) {
    StreamFocusTracker tracker;
    tracker.sync(u("abcdef"), true, 0);
    tracker.sync(u("abXdefg"), true, 100 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{0, 2, 0}, {2, 7, 100 * ms}}));
}

TEST(StreamFocusTracker, SkinToneRefocusesTheEmoji) {
    StreamFocusTracker tracker;
    tracker.sync(u("hi 👍"), false, 0);
    tracker.sync(u("hi 👍🏽"), true, 10 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{3, 7, 10 * ms}}));
}

TEST(StreamFocusTracker, OffSettlesEverything) {
    StreamFocusTracker tracker;
    tracker.sync(u("first"), false, 0);  // shown while inactive: never animates
    EXPECT_FALSE(tracker.isFocusing());
    tracker.sync(u("first two"), true, 10 * ms);
    EXPECT_EQ(tracker.chunks(), (QList<FocusChunk>{{5, 9, 10 * ms}}));
    tracker.sync(u("first two three"), false, 20 * ms);  // reduced motion or inactive
    EXPECT_FALSE(tracker.isFocusing());
    tracker.sync(u("first two three"), true, 30 * ms);
    EXPECT_FALSE(tracker.isFocusing());
}

TEST(StreamFocusTracker, Looks) {
    StreamFocusTracker tracker;
    tracker.sync(u("abc"), true, 0);
    EXPECT_EQ(*tracker.easedAt(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(*tracker.easedAt(2, 375 * ms), motion::kEaseOutCubic.transform(0.5));
    EXPECT_EQ(*tracker.easedAt(1, 900 * ms), 1.0);
    EXPECT_FALSE(tracker.easedAt(3, 0).has_value());
    const FocusLook fresh = focusLookFor(0.0);
    EXPECT_DOUBLE_EQ(fresh.alpha, 0.15);
    EXPECT_DOUBLE_EQ(fresh.sigma, 2.5);
    const FocusLook done = focusLookFor(1.0);
    EXPECT_DOUBLE_EQ(done.alpha, 1.0);
    EXPECT_DOUBLE_EQ(done.sigma, 0.0);
}

}  // namespace
}  // namespace kelto
