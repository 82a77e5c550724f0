// The attachment tiles and their preview, the permission slider and the
// workspace header.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/conversation/attachment_image_cache.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/attachment_preview.h"
#include "app/conversation/views/attachment_preview_tile.h"
#include "app/conversation/views/attachment_remove_button.h"
#include "app/conversation/views/conversation_title_menu.h"
#include "app/conversation/views/execution_picture_preview.h"
#include "app/conversation/views/permission_mode_slider.h"
#include "app/conversation/views/workspace_header.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_action.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

AttachmentItem attachment(const QString& path) {
    AttachmentItem item;
    item.path = path;
    return item;
}

// The helper returns void because the fatal assertion requires it. A failed save leaves this
// function but not the calling test, which carries on with the failure recorded.
void writePicture(const QString& path, QColor colour, QSize size = {900, 300}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path));
}

// True as soon as the tile is not loading, which also holds after a failed decode and for files
// that are not pictures. Callers therefore check showsPicture() separately.
bool settled(AttachmentPreviewTile& tile) {
    return test::spinUntil([&] { return !tile.isLoading(); }, 5000);
}

// Builds mouse events the way Qt reports them: a move names no changed button but has the left one
// held, and a release names the left one with none held. sendEvent() delivers at once, so effects
// can be checked on the next line.
void press(QWidget* w, QPointF at, QEvent::Type type = QEvent::MouseButtonPress) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class AttachmentTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        test::setAnimations(false);
        KeltoColors::use(InterfaceTheme::light);
        // The image cache is shared by the whole process, so it is emptied to keep an earlier
        // test's pictures out of this one.
        attachmentimages::clear();
        // The window size determines the preview size expected below: 936 is 1000 - 64 and 604 is
        // 700 - 96.
        m_window.resize(1000, 700);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
    }
    void TearDown() override { desktopsettings::clearOverrides(); }
    // Gives a path in the temporary directory without creating anything, so a test can also use it
    // to name a missing file.
    QString file(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // The tile, placed in the window.
    AttachmentPreviewTile* tile(const QString& path, std::function<void()> onRemove = nullptr) {
        // The window is the parent and deletes the tile if the test does not. All tiles are put in
        // the same place, so a later one lies over an earlier one.
        auto* t = new AttachmentPreviewTile(attachment(path), std::move(onRemove), &m_window);
        t->move(20, 20);
        t->show();
        return t;
    }
    // The preview on top of the overlay, or null.
    AttachmentPreviewPanel* openPreview() {
        // Pending events are handled first, so a route opened by a tap just before is found. Null
        // covers three cases: no route, a route without a widget, and a widget without a preview
        // panel.
        QCoreApplication::processEvents();
        KeltoOverlayRoute* top = m_overlay->top();
        return top && top->widget() ? top->widget()->findChild<AttachmentPreviewPanel*>() : nullptr;
    }

    // Declared before the window, hence destroyed after it: the files stay in place until the
    // tiles are gone.
    QTemporaryDir m_dir;
    QWidget m_window;
    KeltoRouteOverlay* m_overlay = nullptr;
};

TEST_F(AttachmentTileTest, APictureFillsItsTileAndOpensItsPreview) {
    writePicture(file("chart.png"), QColor(30, 120, 200));
    AttachmentPreviewTile* t = tile(file("chart.png"));
    EXPECT_EQ(t->size(), QSize(150, 72));
    EXPECT_EQ(t->accessibleName(), "预览 chart.png");
    ASSERT_TRUE(settled(*t));
    EXPECT_TRUE(t->showsPicture());
    // No callback was passed, so there is no remove button and the label may run to 8 pixels from
    // the right edge.
    EXPECT_FALSE(t->removeButton());
    EXPECT_EQ(t->labelRect().right(), 150 - 8);
    // Cover fit: the middle of the tile is the picture's colour.
    const QImage shot = t->grab().toImage();
    // To cover 150 x 72, a 900 x 300 picture is scaled by the larger ratio, 72 / 300 = 0.24, to
    // 216 x 72 and cropped at the sides. The sampled point thus lies inside the picture.
    EXPECT_EQ(shot.pixelColor(75, 20).rgb(), QColor(30, 120, 200).rgb());

    test::tap(t);
    AttachmentPreviewPanel* panel = openPreview();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(test::spinUntil([&] { return !panel->isLoading(); }, 5000));
    EXPECT_TRUE(panel->viewer()->hasPicture());
    EXPECT_EQ(panel->size(), AttachmentPreviewPanel::sizeFor(m_overlay->size()));
    EXPECT_EQ(panel->size(), QSize(936, 604));
    // Zoom between half and eight times.
    panel->viewer()->zoomAt(100, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(panel->viewer()->scale(), 8.0);
    panel->viewer()->zoomAt(0.0001, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(panel->viewer()->scale(), 0.5);
    panel->closeAction()->click();
    // Closing is waited for rather than checked directly, so the route has time to leave the
    // overlay.
    ASSERT_TRUE(test::spinUntil([&] { return m_overlay->routeCount() == 0; }));
}

TEST_F(AttachmentTileTest, WhatCannotBeShownGetsTheIconAndTheDialogSaysSo) {
    QFile broken(file("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name ends in .png but the bytes do not decode, so the failure shows up while loading and
    // not from the name.
    broken.write("not a picture at all");
    broken.close();
    struct Case {
        const char* name;
        QString path;
        // Follows the kind of file, not whether it can be read: the deleted and the broken .png
        // open a dialog, while the .pdf does not.
        bool opens;
    };
    const Case cases[] = {
        {"deleted", file("gone.png"), true},
        {"undecodable", file("broken.png"), true},
        {"not a picture", file("notes.pdf"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachmentPreviewTile* t = tile(c.path);
        ASSERT_TRUE(settled(*t));
        EXPECT_FALSE(t->showsPicture());
        test::tap(t);
        AttachmentPreviewPanel* panel = openPreview();
        EXPECT_EQ(bool(panel), c.opens);
        if (panel) {
            ASSERT_TRUE(test::spinUntil([&] { return !panel->isLoading(); }, 5000));
            EXPECT_FALSE(panel->viewer()->hasPicture());
            EXPECT_EQ(panel->viewer()->accessibleName(), "图片已移动、删除或无法解码。请重新添加。");
            // The route has to be gone before the next case, or openPreview() would find this
            // panel again and the .pdf would seem to open one.
            panel->closeAction()->click();
            ASSERT_TRUE(test::spinUntil([&] { return m_overlay->routeCount() == 0; }));
        }
        delete t;
    }
}

TEST_F(AttachmentTileTest, TheRemoveButtonSitsInTheCornerAndRemoves) {
    int removed = 0;
    AttachmentPreviewTile* t = tile(file("notes.pdf"), [&] { ++removed; });
    ASSERT_TRUE(t->removeButton());
    // The left edge is 150 - 5 - 20 = 125: a 20 pixel button kept 5 pixels from the top and the
    // right.
    EXPECT_EQ(t->removeButton()->geometry(), QRect(150 - 5 - 20, 5, 20, 20));
    // With a button present the label ends at 122 instead of 142, which leaves 3 pixels before the
    // button at 125.
    EXPECT_EQ(t->labelRect().right(), 150 - 28);
    t->removeButton()->click();
    EXPECT_EQ(removed, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_overlay->routeCount(), 0);  // the tile itself was not tapped
}

TEST_F(AttachmentTileTest, PicturesAreDecodedOncePerPathAndModificationTime) {
    writePicture(file("a.png"), Qt::red);
    AttachmentPreviewTile* first = tile(file("a.png"));
    ASSERT_TRUE(settled(*first));
    // The count is taken after the first tile has settled. Later checks use the difference from
    // it, so earlier decodes in the process do not matter.
    const int decodes = attachmentimages::decodes();
    AttachmentPreviewTile* again = tile(file("a.png"));
    ASSERT_TRUE(settled(*again));
    EXPECT_TRUE(again->showsPicture());
    EXPECT_EQ(attachmentimages::decodes(), decodes);
    // Written anew: read again.
    QFile(file("a.png")).remove();
    // The path is unchanged, so a cache keyed by path alone would go on showing the red picture.
    writePicture(file("a.png"), Qt::green, {640, 200});
    AttachmentPreviewTile* changed = tile(file("a.png"));
    ASSERT_TRUE(settled(*changed));
    EXPECT_EQ(attachmentimages::decodes(), decodes + 1);
    // Decoded 600 wide, whatever the file's size.
    AgentImage image = test::await(attachmentimages::load(file("a.png")));
    // The file is now 640 wide, so a width of 600 must come from the decode. The load also runs
    // after the count was checked, so it cannot disturb it.
    EXPECT_EQ(image.image.width(), 600);
}

// A third of 288 is 96. A boundary belongs to the segment on its right: 95.9 gives 0 and 96 gives
// 1. Positions outside the track go to the nearest end, so -5 gives 0 and 400 gives 2.
TEST(PermissionModeSliderTest, SegmentsAreThirdsOfTheTrack) {
    const std::pair<double, int> cases[] = {{-5, 0},  {0, 0},   {95.9, 0}, {96, 1},   {191, 1},
                                            {192, 2}, {287, 2}, {400, 2},  {143.5, 1}};
    for (const auto& [x, segment] : cases) EXPECT_EQ(PermissionModeSlider::segmentAt(x, 288), segment) << x;
}

TEST(PermissionModeSliderTest, ATapOrADragReportsANewModeAndTheThumbSlides) {
    // Created before the slider, so that the thumb's animation moves when the test advances this
    // clock and not with real time.
    test::ScopedManualClock clock;
    test::setAnimations(true);
    QList<PermissionMode> reported;
    PermissionModeSlider slider(PermissionMode::ask, [&](PermissionMode m) { reported << m; });
    EXPECT_EQ(slider.size(), QSize(288, 34));
    EXPECT_DOUBLE_EQ(slider.thumbLeft(), 96);
    // 100 lies between 96 and 192, the segment of the mode already set, so nothing is reported.
    press(&slider, {100, 17});  // the current segment
    EXPECT_TRUE(reported.isEmpty());
    press(&slider, {250, 17});
    EXPECT_EQ(reported, QList<PermissionMode>{PermissionMode::direct});
    // At 80 the thumb is still between its old place, 96, and its new one, 192. After 200 in all
    // it has arrived.
    test::advanceFrames(*clock, 80);
    EXPECT_GT(slider.thumbLeft(), 96);
    EXPECT_LT(slider.thumbLeft(), 192);
    test::advanceFrames(*clock, 120);
    EXPECT_DOUBLE_EQ(slider.thumbLeft(), 192);
    // A drag to the left edge passes the middle once.
    press(&slider, {150, 17}, QEvent::MouseMove);
    press(&slider, {140, 17}, QEvent::MouseMove);
    press(&slider, {-30, 17}, QEvent::MouseMove);
    press(&slider, {-30, 17}, QEvent::MouseButtonRelease);
    EXPECT_EQ(reported, (QList<PermissionMode>{PermissionMode::direct, PermissionMode::ask, PermissionMode::autoMode}));
    // The host's value moves the thumb without a report.
    slider.setMode(PermissionMode::direct);
    EXPECT_EQ(reported.size(), 3);
    EXPECT_EQ(slider.mode(), PermissionMode::direct);
    // There is no fixture here to tidy up, so the animation setting is cleared by hand for the
    // tests that follow.
    desktopsettings::clearOverrides();
}

TEST(WorkspaceHeaderTest, TheToggleFollowsTheSideWorkspace) {
    for (bool roomy : {false, true}) {
        for (bool open : {false, true}) {
            // Declared before the header, whose callback refers to it, so the counter outlives the
            // header.
            int toggles = 0;
            WorkspaceHeaderInputs in;
            in.title = QStringLiteral("周报整理");
            in.roomy = roomy;
            in.inspectorOpen = open;
            in.onToggleInspector = [&] { ++toggles; };
            WorkspaceHeader header(in);
            // Passes the header's own height back in, so the next check sees the height it chose
            // for itself.
            header.resize(600, header.height());
            EXPECT_EQ(header.height(), roomy ? 44 : 40);
            EXPECT_EQ(header.layout()->contentsMargins().left(), roomy ? 22 : 14);
            QAbstractButton* toggle = header.inspectorToggle();
            EXPECT_EQ(toggle->objectName(), "workspace-inspector-toggle");
            EXPECT_EQ(toggle->size(), QSize(28, 28));
            EXPECT_EQ(toggle->accessibleName(), open ? "收起工作区" : "打开工作区");
            toggle->click();
            // One click gives one call, whether the side workspace is open or closed.
            EXPECT_EQ(toggles, 1);
            EXPECT_TRUE(header.titleMenu());
        }
    }
}

}  // namespace
}  // namespace kelto
