// Pictures of the run controls and the prompt widgets in both themes, saved
// to the test artifacts for a look: the approval card in its states, the
// guide, the header, the slider, the attachment tiles and their preview.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/conversation/attachment_image_cache.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/attachment_preview.h"
#include "app/conversation/views/attachment_preview_tile.h"
#include "app/conversation/views/empty_chat_guide.h"
#include "app/conversation/views/execution_picture_preview.h"
#include "app/conversation/views/permission_approval_card.h"
#include "app/conversation/views/permission_mode_slider.h"
#include "app/conversation/views/runtime_trace_panel.h"
#include "app/conversation/views/workspace_header.h"
#include "app/ui/views/kelto_fonts.h"
#include "engine/testing/test_support.h"
#include "app/conversation/tests/trace_row_maker.h"

namespace kelto {
namespace {

constexpr qint64 kNowMs = 1'700'000'000'000;  // the manual clock's start

// A plain window painted with the paper, so the pictures show the theme.
class Sheet : public QWidget {
public:
    Sheet() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
    }
    // The cast relies on the constructor having installed a QVBoxLayout. Adding a widget hands its
    // ownership to the sheet.
    void add(QWidget* w) { static_cast<QVBoxLayout*>(layout())->addWidget(w); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

// The common base of the card states; the test varies expiry, submission and error on copies, so
// any difference between cards comes from those fields.
PermissionApprovalState approval(const QString& status) {
    PermissionApprovalState s;
    s.pendingId = QStringLiteral("pend-1");
    s.action = QStringLiteral("write_file");
    s.target = QStringLiteral("/workspace/notes.md");
    s.risk = QStringLiteral("medium");
    s.policyDecision = QStringLiteral("needs_review");
    s.message = QStringLiteral("写入 notes.md");
    s.status = status;
    return s;
}

using test::traceRow;

// Saves `w` as `<name>-<theme>.png`, its theme's colours in place.
void save(QWidget& w, const QString& name, InterfaceTheme theme) {
    const QString path = test::artifactDir(QStringLiteral("shell")) + QLatin1Char('/') + name + QLatin1Char('-') +
                         (theme == InterfaceTheme::dark ? QStringLiteral("dark") : QStringLiteral("light")) +
                         QStringLiteral(".png");
    // A failed ASSERT returns from this helper alone. The calling test is marked as failed but
    // carries on.
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

// Runs each test once per theme. Palette, settings, image cache and time zone are shared by the
// process, so they are set before the widgets are built, and TearDown undoes the palette, settings
// and time zone.
class PromptPicturesTest : public ::testing::TestWithParam<InterfaceTheme> {
protected:
    void SetUp() override {
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        // Without animations a grab shows the final state, not a frame part way through.
        test::setAnimations(false);
        KeltoColors::use(GetParam());
        // An empty cache makes every run load its pictures anew instead of reusing those from the
        // other theme.
        attachmentimages::clear();
        // The C library picks up the changed variable through tzset(), after which local times are
        // the same on any machine.
        m_env.set("TZ", "UTC");
        ::tzset();
    }
    void TearDown() override {
        KeltoColors::use(InterfaceTheme::light);
        desktopsettings::clearOverrides();
        // The variable has to be gone before the second tzset() call, or the process would stay on
        // UTC.
        m_env.unset("TZ");
        ::tzset();
    }
    test::ScopedManualClock m_clock;
    test::ScopedEnv m_env;
};

TEST_P(PromptPicturesTest, TheCardInItsFourStates) {
    Sheet sheet;
    PermissionApprovalState waiting = approval(QStringLiteral("permission_pending"));
    // Ten minutes after the manual clock's start, 600,000 ms, so the card counts as still open.
    // The copies made below inherit this expiry.
    waiting.expiresAt = kNowMs + qint64{10} * 60 * 1000;
    PermissionApprovalState submitting = waiting;
    submitting.submitting = true;
    PermissionApprovalState failed = waiting;
    failed.error = QStringLiteral("live resume timed out");
    PermissionApprovalState expired = waiting;
    // One second in the past is enough to tip the same request into its expired state.
    expired.expiresAt = kNowMs - 1000;
    for (const PermissionApprovalState& s : {waiting, submitting, failed, expired})
        sheet.add(new PermissionApprovalCard(s, [](const QString&) {}));
    sheet.resize(760, 880);
    sheet.show();
    // Pending layout and show events are handled first, so the cards have their final places when
    // they are read and grabbed.
    QCoreApplication::processEvents();
    // Children come back in the order in which they were added, so index 1 is the submitting card,
    // 2 the failed one and 3 the expired one.
    const auto cards = sheet.findChildren<PermissionApprovalCard*>();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_TRUE(cards[1]->showsProgress());
    // Comparing with the waiting card requires a distinct message without tying the test to its
    // wording.
    EXPECT_NE(cards[2]->statusText(), cards[0]->statusText());
    EXPECT_NE(cards[3]->statusText(), cards[0]->statusText());
    save(sheet, QStringLiteral("card-states"), GetParam());
}

TEST_P(PromptPicturesTest, GuideTracePanelHeaderAndSlider) {
    Sheet sheet;
    WorkspaceHeaderInputs header;
    header.title = QStringLiteral("周报整理");
    header.roomy = true;
    sheet.add(new WorkspaceHeader(header));
    auto* slider = new PermissionModeSlider(PermissionMode::ask, [](PermissionMode) {});
    sheet.add(slider);
    RuntimeTracePanel::Inputs trace;
    // One finished and one running row put both looks of a line into the same picture.
    trace.trace = {traceRow("t1", "读取 README.md", "completed"), traceRow("t2", "运行 npm test", "running")};
    auto* panel = new RuntimeTracePanel(trace);
    sheet.add(panel);
    sheet.add(new EmptyChatGuide(false));
    sheet.resize(760, 560);
    sheet.show();
    QCoreApplication::processEvents();
    // The lines sit on the page: no fill of their own behind them.
    const QPoint corner = panel->list()->mapTo(&sheet, QPoint(panel->list()->width() - 4, 2));
    EXPECT_EQ(sheet.grab().toImage().pixelColor(corner).rgb(), KeltoColors::paper().rgb());
    // The sheet has height to spare, and the panel must not be stretched beyond what its content
    // asks for.
    EXPECT_LE(panel->height(), panel->sizeHint().height());
    save(sheet, QStringLiteral("controls"), GetParam());
}

TEST_P(PromptPicturesTest, TilesAndThePreview) {
    // Declared first, so the directory outlives the widgets that read from it and is removed with
    // its files at the end.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("chart.png"));
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    ASSERT_TRUE(image.save(picture));
    const QString notes = dir.filePath(QStringLiteral("notes.md"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# notes\n");
    file.close();

    Sheet sheet;
    auto* row = new QWidget;
    auto* tiles = new QHBoxLayout(row);
    tiles->setContentsMargins(0, 0, 0, 0);
    QList<AttachmentPreviewTile*> made;
    // The third path is deliberately not written to disk, which covers a tile whose file is
    // missing.
    for (const QString& path : {picture, notes, dir.filePath(QStringLiteral("gone.png"))}) {
        AttachmentItem item;
        item.path = path;
        made << new AttachmentPreviewTile(item, [] {});
        tiles->addWidget(made.last());
    }
    tiles->addStretch();
    sheet.add(row);
    AttachmentItem shown;
    shown.path = picture;
    auto* panel = new AttachmentPreviewPanel(shown);
    panel->setFixedSize(700, 380);
    sheet.add(panel);
    sheet.resize(760, 520);
    sheet.show();
    // Loading needs real time, so the events are spun for up to five seconds. The missing file
    // must also stop loading, or the wait fails. The ASSERT ends the test then, since tiles that
    // are still loading say nothing about their pictures.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return !panel->isLoading() &&
                   std::none_of(made.begin(), made.end(), [](auto* t) { return t->isLoading(); });
        },
        5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(made[0]->showsPicture());
    // The tile for the missing file has finished loading as well, but without a picture.
    EXPECT_FALSE(made[2]->showsPicture());
    // The picture takes the panel's room below the title, not its own height.
    EXPECT_GT(panel->viewer()->height(), panel->height() / 2);
    save(sheet, QStringLiteral("attachments"), GetParam());
}

// The generator replaces the numeric suffix of the test names with the theme. GoogleTest accepts
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Themes, PromptPicturesTest, ::testing::Values(InterfaceTheme::light, InterfaceTheme::dark),
                         [](const auto& info) {
                             // Both branches build a std::string, so the lambda returns an owned
                             // string and not a pointer to characters.
                             return info.param == InterfaceTheme::dark ? std::string("dark") : std::string("light");
                         });

}  // namespace
}  // namespace kelto
