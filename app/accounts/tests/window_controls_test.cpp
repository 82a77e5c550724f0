// The window channel's client and the drag area; pointer input goes through
// the X11 platform when a display is there (under Xvfb in the suite), so
// presses, moves and double clicks take Qt's own way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include "app/accounts/kelto_window_controls.h"
#include "app/accounts/views/kelto_window_drag_area.h"
#include "engine/testing/test_support.h"
#include "engine/testing/on_x11.h"

namespace kelto {
namespace {

struct WindowHost {
    Messenger messenger;
    QStringList calls;
    std::function<void()> failure;
    WindowHost() {
        messenger.setHandler(
            ChannelSide::Host, "kelto/window", [this](const QString& method, const Json& args) -> QCoro::Task<Json> {
                calls << (args.is_null() ? method : method + ' ' + QString::fromStdString(dumpJson(args)));
                if (failure) failure();
                co_return Json();
            });
    }
};

TEST(KeltoWindowControls, SendsEachOperationAndIgnoresAMissingOrRefusingHost) {
    WindowHost host;
    KeltoWindowControls controls(&host.messenger);
    test::await(controls.setWorkbenchLayout(true));
    test::await(controls.setWorkbenchLayout(false));
    test::await(controls.zoom());
    test::await(controls.startDrag());
    EXPECT_EQ(host.calls,
              (QStringList{R"(layout {"workbench":true})", R"(layout {"workbench":false})", "zoom", "drag"}));

    // A host refusal is ignored; any other failure reaches the caller.
    host.failure = [] { throw ChannelError("window_unavailable", "no window"); };
    test::await(controls.zoom());
    host.failure = [] { throw FormatError("broken"); };
    EXPECT_THROW(test::await(controls.zoom()), FormatError);

    // Without a host end (a test host) every operation completes.
    Messenger bare;
    KeltoWindowControls alone(&bare);
    test::await(alone.setWorkbenchLayout(true));
    test::await(alone.zoom());
    test::await(alone.startDrag());
    KeltoWindowControls detached(nullptr);
    test::await(detached.startDrag());
}

class DragAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(400, 80);
        auto* layout = new QHBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_area = new KeltoWindowDragArea(KeltoWindowControls(&m_host.messenger));
        layout->addWidget(m_area);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_handle = m_window.windowHandle();
    }
    void settle() {
        // Presses far apart in time are never read as one double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QCoreApplication::processEvents();
    }

    WindowHost m_host;
    QWidget m_window;
    KeltoWindowDragArea* m_area = nullptr;
    QWindow* m_handle = nullptr;
};

TEST_F(DragAreaTest, FillsItsPlace) {
    EXPECT_EQ(m_area->geometry(), QRect(0, 0, 400, 80));
    m_window.resize(600, 44);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_area->size(), QSize(600, 44));
}

TEST_F(DragAreaTest, ADragSendsDragOnceWhileTheButtonIsDown) {
    const int far = QApplication::startDragDistance() + 4;
    QTest::mouseMove(m_handle, {40, 40});  // hovering moves nothing
    QTest::mousePress(m_handle, Qt::LeftButton, {}, {40, 40});
    QTest::mouseMove(m_handle, {41, 40});  // within the drag distance
    EXPECT_EQ(m_host.calls, QStringList());
    QTest::mouseMove(m_handle, {40 + far, 40});
    QTest::mouseMove(m_handle, {40 + 3 * far, 44});
    QTest::mouseRelease(m_handle, Qt::LeftButton, {}, {40 + 3 * far, 44});
    EXPECT_EQ(m_host.calls, QStringList{"drag"});

    // A right-button drag and a plain click move nothing.
    settle();
    QTest::mousePress(m_handle, Qt::RightButton, {}, {200, 40});
    QTest::mouseMove(m_handle, {200 + 3 * far, 40});
    QTest::mouseRelease(m_handle, Qt::RightButton, {}, {200 + 3 * far, 40});
    settle();
    QTest::mouseClick(m_handle, Qt::LeftButton, {}, {300, 40});
    EXPECT_EQ(m_host.calls, QStringList{"drag"});

    // The next press drags again.
    settle();
    QTest::mousePress(m_handle, Qt::LeftButton, {}, {100, 40});
    QTest::mouseMove(m_handle, {100, 40 + far});
    QTest::mouseRelease(m_handle, Qt::LeftButton, {}, {100, 40 + far});
    EXPECT_EQ(m_host.calls, (QStringList{"drag", "drag"}));
}

TEST_F(DragAreaTest, ADoubleClickSendsOneZoom) {
    QTest::mouseDClick(m_handle, Qt::LeftButton, {}, {120, 30});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.calls, QStringList{"zoom"});
    settle();
    QTest::mouseDClick(m_handle, Qt::RightButton, {}, {120, 30});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.calls, QStringList{"zoom"});
}

}  // namespace
}  // namespace kelto
