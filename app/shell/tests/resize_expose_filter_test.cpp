#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/shell/tests/window_face.h"
#include "app/shell/views/resize_expose_filter.h"
#include "engine/testing/on_x11.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// What gets past the filter to the widget window (installed first, so it runs after it).
struct Passed : QObject {
    int exposes = 0;
    QSize serverSize;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose) ++exposes;
        if (event->type() == QEvent::Resize && event->spontaneous())
            serverSize = static_cast<QResizeEvent*>(event)->size();
        return false;
    }
};

enum class By { app, server };

struct Step {
    const char* name;
    By by;
    int width;
    int passedExposes;
};

class ResizeExposeFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 300);
        child = new test::WindowFace;
        child->setParent(&window);
        child->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.windowHandle()->installEventFilter(&passed);
        ResizeExposeFilter::install(child);
        ResizeExposeFilter::install(&window);
        filter = window.windowHandle()->findChild<ResizeExposeFilter*>();
        settle();
        // Qt's window sends its shrink expose only once it has a size from the server.
        resizeTo(By::app, 610);
        droppedBefore = filter ? filter->dropped() : 0;
    }

    void settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

    void resizeTo(By by, int width) {
        if (by == By::app) {
            window.resize(width, 300);
        } else {
            // As a window manager would: the X server's size changes first.
            foreign.reset(QWindow::fromWinId(window.winId()));
            foreign->resize(width, 300);
        }
        ASSERT_TRUE(test::spinUntil([&] { return passed.serverSize == QSize(width, 300); }, 5000));
        settle();
    }

    // The window as the X server shows it, trailing bar included.
    bool shownWhole() { return test::shownWhole(window); }

    struct Window : QWidget {
        void resizeEvent(QResizeEvent*) override {
            if (QWidget* c = findChild<QWidget*>()) c->setGeometry(rect());
        }
    } window;
    QWidget* child = nullptr;
    Passed passed;
    ResizeExposeFilter* filter = nullptr;
    int droppedBefore = 0;
    std::unique_ptr<QWindow> foreign;
};

TEST_F(ResizeExposeFilterTest, EachResizeIsSentOnceAndShownWhole) {
    ASSERT_NE(filter, nullptr);
    // Installed once per window, whichever widget asks.
    EXPECT_EQ(window.windowHandle()->findChildren<ResizeExposeFilter*>().size(), 1);
    const Step steps[] = {
        // The shrink's full-window expose repeats what was just flushed.
        {"app shrinks", By::app, 520, 0},
        // The new strip was flushed before the server grew the window:
        // kept, a window manager may have held the resize back.
        {"app grows", By::app, 600, 1},
        // The widget window paints at once on the server's change.
        {"server shrinks", By::server, 500, 0},
        {"server grows", By::server, 640, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = passed.exposes;
        resizeTo(step.by, step.width);
        EXPECT_EQ(passed.exposes - before, step.passedExposes);
        EXPECT_EQ(window.width(), step.width);
        EXPECT_TRUE(shownWhole());
    }
    EXPECT_EQ(filter->dropped() - droppedBefore, 3);
}

TEST_F(ResizeExposeFilterTest, LaterExposesPass) {
    resizeTo(By::app, 520);
    const int dropped = filter->dropped();
    // Another window over ours and away again: the X server exposes what it uncovers.
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::green));
    cover.setGeometry(QRect(window.mapToGlobal(QPoint(50, 50)), QSize(100, 100)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    settle();
    const int before = passed.exposes;
    cover.hide();
    settle();
    EXPECT_GT(passed.exposes, before);
    EXPECT_EQ(filter->dropped(), dropped);
    EXPECT_TRUE(shownWhole());
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(30, 120, 200));
}

}  // namespace
}  // namespace kelto
