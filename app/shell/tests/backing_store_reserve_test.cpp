#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWindow>

#include "app/shell/tests/window_face.h"
#include "app/shell/views/backing_store_reserve.h"
#include "engine/testing/on_x11.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

qint64 pixels(QSize size, double ratio) {
    return qint64(std::ceil(size.width() * ratio)) * qint64(std::ceil(size.height() * ratio));
}

// Whenever Qt would make a new segment, the reserve makes one that the
// window's own size then keeps, with room to grow; or it leaves the size be.
TEST(BackingStoreReserveRule, AReserveIsReplacedOnceAndKeptByTheWindow) {
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const qint64 segment : {qint64(0), qint64(1), qint64(360'000), qint64(1'296'000), qint64(9'000'000)}) {
            for (int width = 1; width <= 6000; width += 37) {
                for (const int height : {1, 300, 900}) {
                    const QSize size(width, height);
                    const qint64 needed = pixels(size, ratio);
                    if (BackingStoreReserve::keeps(segment, needed)) continue;
                    SCOPED_TRACE(testing::Message() << ratio << " " << segment << " " << width << "x" << height);
                    const QSize reserve = BackingStoreReserve::reserveFor(size, segment, ratio);
                    if (reserve == size) continue;
                    const qint64 reserved = pixels(reserve, ratio);
                    ASSERT_EQ(reserve.height(), height);
                    EXPECT_FALSE(BackingStoreReserve::keeps(segment, reserved));
                    EXPECT_TRUE(BackingStoreReserve::keeps(reserved, needed));
                    EXPECT_LE(reserve.width(), 32767);
                    // Growing: room for a third more at least.
                    if (needed > segment && width < 16000) {
                        EXPECT_GE(reserved * 3, needed * 4);
                    }
                }
            }
        }
    }
    // Qt's rule: all of it at most, more than half of it.
    EXPECT_TRUE(BackingStoreReserve::keeps(100, 100));
    EXPECT_TRUE(BackingStoreReserve::keeps(100, 51));
    EXPECT_FALSE(BackingStoreReserve::keeps(100, 50));
    EXPECT_FALSE(BackingStoreReserve::keeps(100, 101));
    // The common cases reserve at all: growing past the segment, shrinking past half of it.
    EXPECT_NE(BackingStoreReserve::reserveFor(QSize(800, 900), qint64(700) * 900, 1.0), QSize(800, 900));
    EXPECT_NE(BackingStoreReserve::reserveFor(QSize(700, 900), qint64(1440) * 900, 1.0), QSize(700, 900));
}

// The shared memory this process has mapped writable from the X server.
QSet<QByteArray> sharedSegments() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    QSet<QByteArray> segments;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains(" rw-s ") || !(line.contains("/memfd:") || line.contains("SYSV"))) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5) segments.insert(fields[3] + ' ' + fields[4]);
    }
    return segments;
}

class BackingStoreReserveTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        window.resize(800, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (GetParam()) BackingStoreReserve::install(&window);
        reserve = window.findChild<BackingStoreReserve*>();
        settle();
    }

    void settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

    void resizeTo(int width) {
        window.resize(width, 300);
        ASSERT_TRUE(test::spinUntil([&] { return window.windowHandle()->size() == QSize(width, 300); }, 5000));
        settle();
    }

    // On a loaded machine the frame can reach the X server after the
    // settling turns; a window left unpainted never shows whole.
    bool shownWholeSoon() {
        return test::spinUntil([&] { return test::shownWhole(window); }, 5000);
    }

    test::WindowFace window;
    BackingStoreReserve* reserve = nullptr;
};

// Down past half the window and back up in small steps, as a user's drag
// does: with the reserve two segments serve the whole growth, without it
// every growing step maps a new one; the window is shown whole throughout.
TEST_P(BackingStoreReserveTest, AGrowingWindowKeepsItsSegment) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
    const bool reserving = GetParam();
    ASSERT_EQ(reserve != nullptr, reserving);
    ASSERT_FALSE(sharedSegments().isEmpty()) << "the X server shares no memory with this process";
    QSet<QByteArray> seen;
    for (int width = 780; width >= 380; width -= 40) {
        resizeTo(width);
        ASSERT_TRUE(shownWholeSoon()) << width;
    }
    const QSet<QByteArray> atNarrowest = sharedSegments();
    for (int width = 400; width <= 780; width += 20) {
        resizeTo(width);
        ASSERT_TRUE(shownWholeSoon()) << width;
        seen += sharedSegments() - atNarrowest;
    }
    if (reserving) {
        EXPECT_LE(seen.size(), 2);
        EXPECT_GE(reserve->reserved(), 1);
    } else {
        // What Qt does alone: the measure of this test.
        EXPECT_GE(seen.size(), 10);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, BackingStoreReserveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Reserved" : "QtAlone"; });

TEST(BackingStoreReserveInstall, OncePerWindowAndOnlyOnXcb) {
    QWidget window;
    auto* child = new QWidget(&window);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    BackingStoreReserve::install(child);
    BackingStoreReserve::install(&window);
    const qsizetype expected = QGuiApplication::platformName() == QLatin1String("xcb") ? 1 : 0;
    EXPECT_EQ(window.findChildren<BackingStoreReserve*>().size(), expected);
}

}  // namespace
}  // namespace kelto
