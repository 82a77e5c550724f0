// The composer in a real window (on the X11 platform when a display is
// there): keys, the trailing action, the picker, drops, pastes and the
// raised heights, driven through QTest against a recording host.

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QFuture>
#include <QMimeData>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/conversation/tests/composer_test_support.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/untold_picks.h"
#include "app/conversation/views/attachment_preview_strip.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/composer_control_row.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/composer_picker.h"
#include "app/conversation/views/composer_picker_rows.h"
#include "app/conversation/views/composer_run_config_menu.h"
#include "app/conversation/views/composer_skill_strip.h"
#include "app/conversation/views/composer_workspace_chip.h"
#include "app/conversation/views/effort_rail.h"
#include "app/conversation/views/effort_tray.h"
#include "app/conversation/views/model_menu.h"
#include "app/conversation/views/permission_overlay.h"
#include "app/conversation/views/reasoning_level_menu.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_button_base.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/testing/test_support.h"
#include "engine/testing/on_x11.h"

namespace kelto {
namespace {

using namespace composertest;

// The order matters to the tests: research is index 0, review 1 and draw 4, and a query of "re"
// matches just the first two. Five is also one more than the number that can be chosen, so taking
// the first four leaves draw as the one to be refused.
QList<ComposerSkill> fiveSkills() {
    return {skill("资料调研", "research", "查资料并整理来源"), skill("代码审查", "review", "逐行检查改动"),
            skill("周报", "weekly", "汇总本周进展"), skill("翻译", "translate", "中英互译"),
            skill("画图", "draw", "生成示意图")};
}

// Only the value and the label are set. The value is what comes back through the model call-back
// and what tests use to find a menu item; the label is what the user reads.
MenuChoice model(const char* value, const char* label) {
    MenuChoice choice;
    choice.value = u(value);
    choice.label = u(label);
    return choice;
}

// The fixture plays the host. A test changes m_in and calls update(), acts through keys or clicks,
// and then reads m_log, where the call-backs leave one entry per call. Chosen skills and added
// paths are also written back into m_in and handed to the composer at once; a picked model or
// level is stored in m_in but reaches the composer with the next update().
class ComposerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp and skips the test body, yet TearDown still runs.
        // m_composer is then null, and deleting a null pointer does nothing.
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        // The expected hints, labels and tooltips in the tests are Chinese literals, so the
        // language has to be fixed before the composer is built.
        S::setUiLanguage(QStringLiteral("zh"));
        m_in.availableSkills = fiveSkills();
        m_in.models = {model("auto", "Auto"), model("kelto-pro", "Kelto Pro"), model("kelto-lite", "Kelto Lite")};
        m_in.reasoningLevels = {AppReasoningLevel::low, AppReasoningLevel::medium, AppReasoningLevel::high};
        m_in.reasoningLevel = AppReasoningLevel::low;
        m_in.workspaceRoot = QStringLiteral("/home/ada/projects/kelto");
        m_window.resize(900, 700);
        m_below = new QPushButton(QStringLiteral("Below"), &m_window);
        m_below->setGeometry(20, 20, 120, 30);
        QObject::connect(m_below, &QPushButton::clicked, [this] { m_log << QStringLiteral("below"); });
        // The composer gets a pointer to m_draft, so tests can change the draft through the
        // controller and see the field follow, or type into the field and read the controller.
        m_composer = new Composer(&m_draft, m_in, callbacks(), {}, &m_window);
        // Created after its siblings, the overlay lies on top of them in the window's stacking
        // order. The model menu and the context menu put their items in it, which is why tests
        // look for KeltoMenuItem children here.
        m_overlay = new KeltoRouteOverlay(&m_window);
        place();
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_window.activateWindow();
        // A display without a window manager may never activate the window. After two seconds the
        // application is told which window is active, because otherwise the field could not hold
        // the focus that several tests check.
        if (!QTest::qWaitForWindowActive(&m_window, 2000)) QApplication::setActiveWindow(&m_window);
        field()->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so m_draft goes before m_window. Left to the
        // window as its child, the composer would outlive the controller it points to; deleting it
        // here keeps the order right.
        delete m_composer;
        QCoreApplication::processEvents();
        desktopsettings::clearOverrides();
    }

    // What the shell does: hands the composer its inputs again and gives it
    // the height it asks for at the foot of the window.
    void update() {
        m_composer->setInputs(m_in);
        place();
    }
    // Keeps the bottom edge fixed and lets the composer grow upwards: with m_bottom at 680, a
    // height of 100 puts its top at 580 and a height of 150 at 530. The height has to be asked for
    // again after each change that can alter it, since nothing else in the fixture resizes the
    // composer.
    void place() {
        const int h = m_composer->heightForWidth(kWidth);
        m_composer->setGeometry(40, m_bottom - h, kWidth, h);
    }
    // Builds a fresh set on each call. A test that needs more call-backs takes this set, adds its
    // own and hands it to setCallbacks, so the recording ones stay in place. The closures hold the
    // fixture's this and must not run after it is gone.
    ComposerCallbacks callbacks() {
        ComposerCallbacks c;
        // Makes a call-back that appends one fixed entry. The inner closure copies the entry and
        // the fixture pointer, so it stays valid after this local helper has gone out of scope.
        auto log = [this](const QString& entry) { return [this, entry] { m_log << entry; }; };
        // Logs the whole new selection, not the change: two skills give "skills:research,review".
        // The update() runs while the composer is still inside its own call-back, so the skill
        // strip is already rebuilt when the key press or click returns.
        c.onSelectedSkillsChanged = [this](const QList<ComposerSkill>& skills) {
            QStringList names;
            for (const ComposerSkill& s : skills) names << s.command;
            m_log << QStringLiteral("skills:") + names.join(QLatin1Char(','));
            m_in.selectedSkills = skills;
            update();
        };
        // The coroutine never suspends, so the refresh is over by the time the call returns, and
        // the count shows how often the picker asked.
        c.onRefreshSkills = [this]() -> QCoro::Task<void> {
            ++m_refreshes;
            co_return;
        };
        c.onModelPick = [this](const QString& value) {
            m_log << QStringLiteral("model:") + value;
            m_in.selectedModel = value;
        };
        c.onReasoningPick = [this](AppReasoningLevel level) {
            m_log << QStringLiteral("level:") + reasoninglevels::name(level);
            m_in.reasoningLevel = level;
        };
        c.onPermissionModeChanged = [this](PermissionMode mode) { m_log << QStringLiteral("perm:") + enumName(mode); };
        // deliverUntoldPicks() makes picks that are still waiting out their delay arrive through
        // onModelPick and onReasoningPick. Calling it before the log entry is what puts "model:"
        // and "level:" ahead of "submit".
        c.onSubmit = [this] {
            // The shell tells the picks the user made just before.
            deliverUntoldPicks();
            m_log << QStringLiteral("submit");
        };
        c.onCancelRun = log(QStringLiteral("cancel"));
        c.onAddAttachment = log(QStringLiteral("attach"));
        c.onCaptureApplication = log(QStringLiteral("capture"));
        c.onChooseWorkspace = log(QStringLiteral("workspace"));
        c.onToggleVoice = log(QStringLiteral("voice"));
        c.onEndGoal = log(QStringLiteral("end-goal"));
        // The flag is written as a number, so starting a goal logs "goal:1" and ending one through
        // this call would log "goal:0".
        c.onSetGoal = [this](bool on) { m_log << QStringLiteral("goal:%1").arg(on); };
        // One call carries all the paths of a drop, joined with "|" in the log. Each becomes an
        // attachment with nothing but its path set, and update() makes the attachment strip show
        // them before the drop event returns.
        c.onAddAttachmentPaths = [this](const QStringList& paths) {
            m_log << QStringLiteral("paths:") + paths.join(QLatin1Char('|'));
            for (const QString& path : paths) m_in.attachments << AttachmentItem{path, {}, {}, {}, {}};
            update();
        };
        // The test decides when and how a paste ends. The call is counted before the coroutine
        // suspends, so m_pastes is right while the answer is still open. m_pasteFails is read
        // after the answer arrives, so a failing paste needs an answer too. The coroutine reaches
        // the fixture through the closure after it resumes, so the closure must live until the
        // task ends.
        c.onPasteAttachments = [this]() -> QCoro::Task<std::optional<bool>> {
            ++m_pastes;
            const std::optional<bool> answer = co_await m_pasteAnswer.future();
            if (m_pasteFails) throw std::runtime_error("the pasteboard could not be read");
            co_return answer;
        };
        c.onRemoveAttachment = [this](const AttachmentItem& item) { m_log << QStringLiteral("remove:") + item.path; };
        c.onRaised = [this](double total) { m_raised << total; };
        return c;
    }
    ComposerField* field() const { return m_composer->field(); }
    ComposerPicker* picker() const { return m_composer->picker(); }
    ComposerControlRow* row() const { return m_composer->controlRow(); }
    // Key clicks; characters beyond ASCII come as keys carrying their text.
    void type(const QString& text) {
        for (const QChar ch : text) {
            // A line break is sent as Shift+Return because plain Return would send the draft.
            // Characters beyond ASCII have no key code QTest could derive from them, so they
            // travel as the text of an unknown key.
            if (ch.unicode() < 0x80 && ch != QLatin1Char('\n'))
                QTest::keyClick(field(), ch.toLatin1());
            else if (ch == QLatin1Char('\n'))
                QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
            else
                QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // Goes straight to the field whatever holds the focus, so a passing key says nothing about
    // focus; tests that care compare QApplication::focusWidget() themselves.
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(field(), Qt::Key(code), mods); }
    // Replaces the draft through the controller, without any key event. Tests use type() instead
    // where the keys themselves are what should open a menu or change the trailing action.
    void setDraft(const QString& text) { m_draft.setText(text); }
    // Time in these tests is the manual clock's. A menu's closing and the delay before a pick is
    // told make progress when a test moves the clock, not while it merely runs.
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    // The window's coordinates are the common ground for comparing widgets with different parents.
    // QRect::bottom() is the last row inside the rectangle, so gaps measured from it need one
    // added.
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(&m_window, QPoint(0, 0)), w->size()); }
    // A press and release through the window system's way in, hit testing
    // included.
    void click(QPoint at) {
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    // Given to the queue controls as their interrupt action, so interrupting shows up in the same
    // log as the composer's own call-backs and the two can be compared.
    std::function<void()> queueInterrupt() {
        return [this] { m_log << QStringLiteral("interrupt"); };
    }

    // Starts at 40 in a window 900 wide and so ends at 860, leaving the same 40 on the right.
    static constexpr int kWidth = 820;
    // Declared first so that it exists before any widget that may start a timer and is destroyed
    // after all of them.
    test::ScopedManualClock m_clock;
    QWidget m_window;
    QPushButton* m_below = nullptr;
    ComposerTextController m_draft;
    ComposerInputs m_in;
    Composer* m_composer = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    // The window coordinate of the composer's lower edge, which place() keeps. At 680 of 700 there
    // is plenty of room above for a menu; a test lowers the number to take that room away.
    int m_bottom = 680;
    QStringList m_log;
    QList<double> m_raised;
    int m_refreshes = 0;
    int m_pastes = 0;
    // Holds the answer to one paste: false means that nothing was attached, true that something
    // was. A finished promise cannot take a second answer, so a test that pastes again replaces it
    // first.
    QPromise<std::optional<bool>> m_pasteAnswer;
    bool m_pasteFails = false;
};

// Type, pick a skill through "/re", drop a picture and a PDF, pick a model
// and a level, send: the shell's send tells both picks first.
TEST_F(ComposerWindowTest, MainPathSendsAfterThePicksAreTold) {
    // Without motion the menus close as soon as they are chosen from.
    test::setAnimations(false);
    m_in.emptyConversation = true;
    update();
    ASSERT_TRUE(m_composer->workspaceChip());
    // The trailing space is needed: a slash straight after a letter opens no picker.
    type(u("写一份周报 "));
    type(QStringLiteral("/re"));
    ASSERT_EQ(picker()->mode(), ComposerPicker::Mode::search);
    ASSERT_TRUE(picker()->menu());
    EXPECT_TRUE(picker()->menu()->findChild<QWidget*>(QStringLiteral("composer-slash-menu")));
    // The host is asked for fresh skills when the menu opens; the two letters typed after the
    // slash do not ask again.
    EXPECT_EQ(m_refreshes, 1);
    // "re" matches 资料调研 (research) and 代码审查 (review), in their order.
    ASSERT_EQ(picker()->matchingSkills().size(), 2);
    key(Qt::Key_Return);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("skills:research")});
    EXPECT_EQ(picker()->mode(), ComposerPicker::Mode::closed);
    // Choosing removes the three characters of "/re" and nothing else, so the space typed before
    // them is still there.
    EXPECT_EQ(m_draft.text(), u("写一份周报 "));
    ASSERT_TRUE(m_composer->skillStrip());
    EXPECT_EQ(m_composer->skillStrip()->chips().size(), 1);
    m_log.clear();

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    const QString pdf = dir.filePath(QStringLiteral("brief.pdf"));
    test::writeFile(png, "png");
    test::writeFile(pdf, "pdf");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(pdf)});
    const QPoint over = m_composer->box()->geometry().center();
    // The drag is made of hand-built events sent straight to the composer, so no real drag session
    // is needed. The events keep just a pointer to the mime data, which therefore has to live
    // until the drop has been handled.
    QDragEnterEvent enter(over, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_composer, &enter);
    EXPECT_TRUE(m_composer->isDragging());
    QDropEvent drop(QPointF(over), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_composer, &drop);
    EXPECT_FALSE(m_composer->isDragging());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("paths:") + png + QLatin1Char('|') + pdf});
    ASSERT_TRUE(m_composer->attachmentStrip());
    const QList<QWidget*> items = m_composer->attachmentStrip()->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->objectName(), QStringLiteral("attachment-preview-tile"));
    EXPECT_NE(items.at(1)->objectName(), QStringLiteral("attachment-preview-tile"));  // a PDF is a chip
    m_log.clear();

    // The model through its menu, the level through the tray's rail.
    KeltoMenuButton* modelButton = row()->modelMenu()->button();
    click(inWindow(modelButton).center());
    KeltoMenuItem* pro = nullptr;
    // The items are children of the overlay, not of the button, and are told apart by value
    // because labels change with the language.
    for (KeltoMenuItem* item : m_overlay->findChildren<KeltoMenuItem*>()) {
        if (item->choice().value == QLatin1String("kelto-pro")) pro = item;
    }
    ASSERT_TRUE(pro);
    click(inWindow(pro).center());
    // The button shows the pick at once, while the host has not heard of it; the empty log checked
    // further down proves the second half.
    EXPECT_EQ(row()->modelMenu()->shown(), QStringLiteral("kelto-pro"));
    // The menu closes well within the pick's delay.
    qint64 waited = 0;
    // Steps the clock until the menu has closed and counts the time spent. Up to twelve steps, 192
    // ms, fit the budget asserted below: 192 + 64 + 32 is 288. A thirteenth would make it 304 and
    // fail.
    for (; m_overlay->routeCount() > 0 && waited < 200; waited += 16) advance(16);
    EXPECT_EQ(m_overlay->routeCount(), 0);
    click(inWindow(row()->reasoningMenu()->face()).center());
    EffortTray* tray = row()->reasoningMenu()->tray();
    ASSERT_TRUE(tray);
    advance(64);
    EffortRail* rail = tray->rail();
    // Stops are counted from zero along the offered levels, low, medium and high, so stop 2 is
    // high.
    click(rail->mapTo(&m_window, QPoint(int(rail->stopCentreX(2)), rail->height() / 2)));
    EXPECT_EQ(row()->reasoningMenu()->shown(), AppReasoningLevel::high);
    // Sent to the window and not to the field, so that Escape takes the user's path and closes the
    // tray. The field must have the focus again afterwards, or the Return that follows would not
    // be a fair copy of real use.
    QTest::keyClick(m_window.windowHandle(), Qt::Key_Escape);
    advance(32);
    // Guards the next check: an empty log means something only while the picks are still inside
    // their delay, so the test fails here first if the steps above took too long.
    ASSERT_LT(waited + 64 + 32, 300);
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join(QLatin1Char(' ')).toStdString();  // nothing told yet
    ASSERT_EQ(QApplication::focusWidget(), field());

    key(Qt::Key_Return);
    // Return comes before the delay has passed, so the send itself brings both picks out, model
    // first, then level, and the submit last.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("model:kelto-pro"),
                                  QStringLiteral("level:") + reasoninglevels::name(AppReasoningLevel::high),
                                  QStringLiteral("submit")}));
    // Moves well past the delay: a pick already told by the send must not be told again when its
    // own time comes.
    advance(400);
    EXPECT_EQ(m_log.size(), 3);  // told once
}

// What Enter does in every state, through real key events.
TEST_F(ComposerWindowTest, KeyTable) {
    // One row sets up the state, presses one key and names the one result expected.
    struct Case {
        const char* name;
        bool busy = false;
        bool queue = false;
        bool clarification = false;
        bool enterInterrupts = false;
        bool preparing = false;
        // Three states: no value is plain chat, true an office view that is locked, false an
        // office view that accepts work.
        std::optional<bool> officeLocked;
        int key = Qt::Key_Return;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        const char* expect;  // a call-back, "newline" or "nothing"
    };
    // While busy with a queue, Enter queues and Ctrl or Meta interrupts; enterInterrupts swaps the
    // two. Without a queue, or with a question pending, Enter submits with or without Ctrl, since
    // there is nothing to swap. Shift breaks the line, the keypad's Enter counts as Return, and
    // preparing images or a locked office view stop the key altogether.
    const Case cases[] = {
        {"idle", false, false, false, false, false, {}, Qt::Key_Return, Qt::NoModifier, "submit"},
        {"idle ctrl", false, false, false, false, false, {}, Qt::Key_Return, Qt::ControlModifier, "submit"},
        {"idle keypad", false, false, false, false, false, {}, Qt::Key_Enter, Qt::KeypadModifier, "submit"},
        {"idle shift", false, false, false, false, false, {}, Qt::Key_Return, Qt::ShiftModifier, "newline"},
        {"queues", true, true, false, false, false, {}, Qt::Key_Return, Qt::NoModifier, "submit"},
        {"ctrl interrupts", true, true, false, false, false, {}, Qt::Key_Return, Qt::ControlModifier, "interrupt"},
        {"meta interrupts", true, true, false, false, false, {}, Qt::Key_Return, Qt::MetaModifier, "interrupt"},
        {"interrupts", true, true, false, true, false, {}, Qt::Key_Return, Qt::NoModifier, "interrupt"},
        {"ctrl queues", true, true, false, true, false, {}, Qt::Key_Return, Qt::ControlModifier, "submit"},
        {"keypad interrupts", true, true, false, true, false, {}, Qt::Key_Enter, Qt::KeypadModifier, "interrupt"},
        {"busy shift", true, true, false, true, false, {}, Qt::Key_Return, Qt::ShiftModifier, "newline"},
        {"no queue", true, false, false, true, false, {}, Qt::Key_Return, Qt::NoModifier, "submit"},
        {"no queue ctrl", true, false, false, true, false, {}, Qt::Key_Return, Qt::ControlModifier, "submit"},
        {"question", true, true, true, true, false, {}, Qt::Key_Return, Qt::NoModifier, "submit"},
        {"question ctrl", true, true, true, false, false, {}, Qt::Key_Return, Qt::ControlModifier, "submit"},
        {"preparing", false, false, false, false, true, {}, Qt::Key_Return, Qt::NoModifier, "nothing"},
        {"preparing busy", true, true, false, true, true, {}, Qt::Key_Return, Qt::NoModifier, "nothing"},
        {"office locked", false, false, false, false, false, true, Qt::Key_Return, Qt::NoModifier, "nothing"},
        {"office", false, false, false, false, false, false, Qt::Key_Return, Qt::NoModifier, "submit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input the table covers is set or reset in each round, because m_in lives on from
        // one case to the next.
        m_in.busy = c.busy;
        m_in.queueControls.reset();
        // The count of zero means that nothing waits yet. Having queue controls at all is what
        // lets Enter queue.
        if (c.queue) m_in.queueControls = queueControlsOf(0, {}, queueInterrupt());
        m_in.clarificationPending = c.clarification;
        m_in.enterInterrupts = c.enterInterrupts;
        m_in.preparingImages = c.preparing;
        m_in.officeView.reset();
        if (c.officeLocked) m_in.officeView = OfficeChatView{*c.officeLocked, {}};
        update();
        setDraft(QStringLiteral("draft"));
        m_log.clear();
        key(c.key, c.mods);
        const QString expect = u(c.expect);
        // The draft is checked along with the log: a key that is not sent could still slip into
        // the text as a line break, and "nothing" has to rule that out.
        if (expect == QLatin1String("newline")) {
            EXPECT_TRUE(m_log.isEmpty());
            EXPECT_EQ(m_draft.text(), QStringLiteral("draft\n"));
        } else if (expect == QLatin1String("nothing")) {
            EXPECT_TRUE(m_log.isEmpty());
            EXPECT_EQ(m_draft.text(), QStringLiteral("draft"));
        } else {
            EXPECT_EQ(m_log, QStringList{expect});
            // Sending leaves the text alone. Clearing the draft is up to the host, and this one
            // does not do it.
            EXPECT_EQ(m_draft.text(), QStringLiteral("draft"));
        }
    }
}

// Y, N and C answer the permission prompt only over an empty draft, with no
// modifier and no composition; otherwise they are letters of the draft.
TEST_F(ComposerWindowTest, PermissionKeyTable) {
    // Starts from the recording set and adds the three answers, so a letter that wrongly triggered
    // something else would be logged as well.
    ComposerCallbacks c = callbacks();
    c.onApprove = [this] { m_log << QStringLiteral("approve"); };
    c.onDeny = [this] { m_log << QStringLiteral("deny"); };
    c.onProvideContext = [this] { m_log << QStringLiteral("details"); };
    m_composer->setCallbacks(c);
    struct Case {
        const char* name;
        const char* title;
        bool pending;
        const char* draft;
        int key;
        Qt::KeyboardModifiers mods;
        const char* expect;  // the call-back, or the draft the key leaves
    };
    const char* ask = "权限请求：write_file → a.md";
    // The title is all that differs between the two kinds of prompt here; pending state and body
    // are the same. It alone decides that C asks for details on the first and is a plain letter on
    // the second.
    const char* handoff = "浏览器已交给你";
    const Case cases[] = {
        {"y allows", ask, true, "", Qt::Key_Y, Qt::NoModifier, "approve"},
        {"n denies", ask, true, "", Qt::Key_N, Qt::NoModifier, "deny"},
        {"c asks for details", ask, true, "", Qt::Key_C, Qt::NoModifier, "details"},
        {"hand-off y", handoff, true, "", Qt::Key_Y, Qt::NoModifier, "approve"},
        {"hand-off n", handoff, true, "", Qt::Key_N, Qt::NoModifier, "deny"},
        {"hand-off has no details", handoff, true, "", Qt::Key_C, Qt::NoModifier, "=c"},
        {"a draft types the letter", ask, true, "ok", Qt::Key_Y, Qt::NoModifier, "=oky"},
        {"shift types the capital", ask, true, "", Qt::Key_Y, Qt::ShiftModifier, "=Y"},
        {"control is not an answer", ask, true, "", Qt::Key_N, Qt::ControlModifier, "="},
        {"no prompt", ask, false, "", Qt::Key_Y, Qt::NoModifier, "=y"},
        {"another letter", ask, true, "", Qt::Key_A, Qt::NoModifier, "=a"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_in.permissionVisible = true;
        m_in.permissionPending = k.pending;
        m_in.permissionTitle = u(k.title);
        m_in.permissionBody = u("正文");
        update();
        setDraft(u(k.draft));
        // Puts the caret after the text, so that Y on the draft "ok" gives "oky" and not "yok".
        field()->moveCursor(QTextCursor::End);
        m_log.clear();
        key(k.key, k.mods);
        const QString expect = u(k.expect);
        // A leading "=" means that no call-back runs and the rest is the draft left behind: "=oky"
        // expects the letter added, and "=" alone expects a draft that stays empty.
        if (expect.startsWith(QLatin1Char('='))) {
            EXPECT_TRUE(m_log.isEmpty());
            // QTest sends a shifted letter's text in lower case.
            EXPECT_EQ(m_draft.text().toLower(), expect.mid(1).toLower());
        } else {
            EXPECT_EQ(m_log, QStringList{expect});
            // A key that answers the prompt is used up and leaves no letter in the draft.
            EXPECT_EQ(m_draft.text(), u(k.draft));
        }
    }

    // While an input method composes, the letter is the composition's.
    m_in.permissionPending = true;
    m_in.permissionTitle = u(ask);
    update();
    setDraft(QString());
    // The open composition is the one difference from the "y allows" case, so it alone keeps Y
    // from approving.
    QInputMethodEvent preedit(QStringLiteral("n"), {});
    QApplication::sendEvent(field(), &preedit);
    ASSERT_TRUE(m_draft.value().isComposing());
    m_log.clear();
    key(Qt::Key_Y);
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(ComposerWindowTest, ReleasesRepeatsAndCompositionsNeverSend) {
    setDraft(QStringLiteral("draft"));
    // Built by hand because QTest::keyClick sends a complete press and release and has no way to
    // mark a press as a repeat.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field(), &release);
    // The last argument marks the press as an auto-repeat, as from a key held down. Without the
    // check, holding Return would send the draft again and again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(field(), &repeat);
    EXPECT_TRUE(m_log.isEmpty());

    // Enter while an input method composes commits the composition.
    setDraft(QStringLiteral("你"));
    QInputMethodEvent preedit(QStringLiteral("hao"), {});
    QApplication::sendEvent(field(), &preedit);
    EXPECT_TRUE(m_draft.value().isComposing());
    // The first Return ends the composition: "你" with "hao" pending becomes "你hao" and nothing is
    // sent. The second one, with no composition left, sends.
    key(Qt::Key_Return);
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(m_draft.text(), QStringLiteral("你hao"));
    EXPECT_FALSE(m_draft.value().isComposing());
    key(Qt::Key_Return);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("submit")});
}

TEST_F(ComposerWindowTest, PastesAskTheHostOnceAndFallBackToText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    m_pasteAnswer.start();
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);  // while the first one waits: dropped
    EXPECT_EQ(m_pastes, 1);
    EXPECT_TRUE(m_composer->isPasting());
    // False means that the host found nothing to attach, which is the one answer that lets the
    // clipboard's text into the draft.
    m_pasteAnswer.addResult(std::optional<bool>(false));
    m_pasteAnswer.finish();
    // The waiting coroutine resumes through the event loop, so the loop has to turn before the
    // result can be seen.
    ASSERT_TRUE(test::spinUntil([&] { return !m_composer->isPasting(); }));
    EXPECT_EQ(m_draft.text(), QStringLiteral("clip"));  // attached nothing: the text is pasted

    // Attached: no text; a failure: no text either, the next paste runs.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        m_pasteAnswer = QPromise<std::optional<bool>>();
        m_pasteAnswer.start();
        m_pasteFails = fails;
        test::CapturedStderr err;
        QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
        // In the failing round the answer is false, which alone would paste the text and leave
        // "clipclip". An unchanged "clip" therefore shows that the failure was handled as a
        // failure and not as an empty answer.
        m_pasteAnswer.addResult(std::optional<bool>(!fails));
        m_pasteAnswer.finish();
        ASSERT_TRUE(test::spinUntil([&] { return !m_composer->isPasting(); }));
        EXPECT_EQ(m_draft.text(), QStringLiteral("clip"));
        // The message must appear in the failing round and be absent in the other, so one
        // comparison with the flag covers both.
        EXPECT_EQ(err.text().contains("Kelto paste failed: the pasteboard could not be read"), fails);
    }
    // One paste at the start and one in each of the two rounds. The key press dropped while the
    // first was waiting never reached the host.
    EXPECT_EQ(m_pastes, 3);
}

// Which trailing action shows, and the running pair's texts.
TEST_F(ComposerWindowTest, TrailingActionTable) {
    using composerrules::TrailingAction;
    struct Case {
        const char* name;
        bool busy;
        bool queue;
        bool clarification;
        const char* draft;
        bool attachment;
        TrailingAction expect;
    };
    // Spaces count as no draft, while an attachment alone is enough to send. When busy, the stop
    // action stays alone until there is both a queue and a draft. A pending question turns a draft
    // into an answer, so plain send takes the place of the running pair.
    const Case cases[] = {
        {"empty", false, false, false, "", false, TrailingAction::none},
        {"draft", false, false, false, "x", false, TrailingAction::send},
        {"spaces", false, false, false, "   ", false, TrailingAction::none},
        {"attachment alone", false, false, false, "", true, TrailingAction::send},
        {"busy", true, false, false, "x", false, TrailingAction::stop},
        {"busy queue no draft", true, true, false, "", false, TrailingAction::stop},
        {"busy queue draft", true, true, false, "x", false, TrailingAction::stopAndRunningPair},
        {"busy queue question", true, true, true, "x", false, TrailingAction::send},
        {"busy queue question empty", true, true, true, "", false, TrailingAction::stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_in.busy = c.busy;
        m_in.queueControls.reset();
        if (c.queue) m_in.queueControls = queueControlsOf(0, {}, queueInterrupt());
        m_in.clarificationPending = c.clarification;
        m_in.attachments.clear();
        if (c.attachment) m_in.attachments << AttachmentItem{QStringLiteral("/tmp/a.txt"), {}, {}, {}, {}};
        update();
        setDraft(u(c.draft));
        EXPECT_EQ(row()->trailingAction(), c.expect);
        const bool send = c.expect == TrailingAction::send;
        EXPECT_EQ(bool(row()->findChild<QWidget*>(QStringLiteral("composer-send-action"))) && send, send);
    }

    // Typing one character beside the stop pill adds the running pair.
    m_in.busy = true;
    m_in.clarificationPending = false;
    m_in.attachments.clear();
    m_in.queueControls = queueControlsOf(0, {}, queueInterrupt());
    update();
    setDraft(QString());
    EXPECT_EQ(row()->trailingAction(), TrailingAction::stop);
    // Typed rather than set, so the row has to follow a real edit with no update() from the host
    // in between.
    type(QStringLiteral("x"));
    EXPECT_EQ(row()->trailingAction(), TrailingAction::stopAndRunningPair);
    for (const bool interrupts : {false, true}) {
        SCOPED_TRACE(interrupts);
        m_in.enterInterrupts = interrupts;
        update();
        QCoreApplication::processEvents();  // the row lays the new buttons out
        // The rules supply the object names as well as the texts, so the buttons are looked up by
        // the same keys the row is expected to use.
        const composerrules::RunningPair pair = composerrules::runningPair(interrupts);
        QWidget* running = row()->trailing();
        ASSERT_TRUE(running);
        auto* secondary = running->findChild<QAbstractButton*>(pair.secondary.key);
        auto* primary = running->findChild<QAbstractButton*>(pair.primary.key);
        ASSERT_TRUE(secondary && primary);
        EXPECT_TRUE(running->findChild<QWidget*>(QStringLiteral("composer-stop-action")));
        // The emphasised button stands to the right of the other one, whichever action it carries.
        EXPECT_LT(secondary->x(), primary->x());
        EXPECT_EQ(primary->accessibleName(), pair.primary.text);
        EXPECT_EQ(KeltoTooltip::messageOf(primary), pair.primary.tooltip);
        EXPECT_EQ(KeltoTooltip::messageOf(secondary), pair.secondary.tooltip);
        // The emphasised button does what plain Enter does.
        m_log.clear();
        primary->click();
        EXPECT_EQ(m_log, QStringList{interrupts ? QStringLiteral("interrupt") : QStringLiteral("submit")});
    }
    // The loop compares the buttons with what the rules return and would pass with any wording.
    // These literals pin the wording itself.
    EXPECT_EQ(composerrules::runningPair(false).primary.text, u("排队"));
    EXPECT_EQ(composerrules::runningPair(true).secondary.text, u("排队 ⌘↵"));
    EXPECT_EQ(composerrules::runningPair(false).primary.tooltip, u("加入队列 (Enter)"));
    EXPECT_EQ(composerrules::runningPair(true).primary.tooltip, u("立即插话 (Enter)"));

    // Preparing images: the pair is disabled and the send button does nothing.
    m_in.preparingImages = true;
    update();
    // Stop is the exception: a run can be ended while images are being prepared, but nothing new
    // can be queued or used to interrupt.
    for (QAbstractButton* b : row()->trailing()->findChildren<QAbstractButton*>()) {
        EXPECT_EQ(b->isEnabled(), b->objectName() == QLatin1String("composer-stop-action"))
            << b->objectName().toStdString();
    }
    // With the run over and "x" still in the draft, the row goes back to the send button. It is
    // there to be clicked, but it must not submit.
    m_in.busy = false;
    m_in.queueControls.reset();
    update();
    m_log.clear();
    auto* send = row()->findChild<QAbstractButton*>(QStringLiteral("composer-send-action"));
    ASSERT_TRUE(send);
    send->click();
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(m_composer->noticeColumn()->findChild<QWidget*>(QStringLiteral("composer-preparing-images")));
}

TEST_F(ComposerWindowTest, TheHintFollowsTheStateAndAnOfficeViewLocksTheField) {
    m_in.busy = true;
    m_in.queueControls = queueControlsOf(0, {}, queueInterrupt());
    m_in.enterInterrupts = true;
    update();
    EXPECT_EQ(field()->hint(), u("运行中：Enter 立即插话 · ⌘Enter 加入待发队列"));
    // A screen reader gets the hint as the field's name, so the two have to change together.
    EXPECT_EQ(field()->accessibleName(), field()->hint());
    m_in.enterInterrupts = false;
    update();
    EXPECT_EQ(field()->hint(), u("运行中：Enter 加入待发队列 · ⌘Enter 立即插话"));
    EXPECT_FALSE(field()->isReadOnly());
    // An office view takes a busy field further than plain chat does: there it stayed editable for
    // the queue, here it becomes read-only. The states below show the rest: a locked view shows
    // its own text and is read-only when idle too, and an idle, unlocked one can be edited.
    m_in.officeView = OfficeChatView{false, {}};
    update();
    EXPECT_EQ(field()->hint(), u("正在处理当前任务…"));
    EXPECT_TRUE(field()->isReadOnly());
    m_in.busy = false;
    m_in.officeView = OfficeChatView{true, u("写下要交付的文件")};
    update();
    EXPECT_EQ(field()->hint(), u("写下要交付的文件"));
    EXPECT_TRUE(field()->isReadOnly());
    m_in.officeView = OfficeChatView{false, {}};
    update();
    EXPECT_EQ(field()->hint(), u("描述要完成的工作…"));
    EXPECT_FALSE(field()->isReadOnly());
}

// --- the picker ---

TEST_F(ComposerWindowTest, EscapeDismissesTheTokenUntilItChanges) {
    type(QStringLiteral("/re"));
    ASSERT_TRUE(picker()->isOpen());
    // Escape closes the menu but does not touch the text. The token stays in the draft and is
    // remembered as dismissed, which is what keeps the picker closed below.
    key(Qt::Key_Escape);
    EXPECT_FALSE(picker()->isOpen());
    EXPECT_EQ(m_draft.text(), QStringLiteral("/re"));
    update();  // a rebuild does not bring it back
    EXPECT_FALSE(picker()->isOpen());
    // Nor does another conversation's draft holding the same token.
    ComposerTextController other;
    other.setText(QStringLiteral("/re"));
    // The other controller is a local variable, so the composer has to be given m_draft back
    // before this test ends.
    m_composer->setController(&other);
    EXPECT_FALSE(picker()->isOpen());
    m_composer->setController(&m_draft);
    EXPECT_FALSE(picker()->isOpen());
    type(QStringLiteral("s"));
    EXPECT_TRUE(picker()->isOpen());
    // One more letter makes the token "/res", which is no longer the dismissed one. The query is
    // the token without its slash.
    EXPECT_EQ(picker()->query(), QStringLiteral("res"));
    // Erasing the token closes the search menu.
    for (int i = 0; i < 4; ++i) key(Qt::Key_Backspace);
    // Four backspaces erase "/res" to the last character, and with the token gone the remembered
    // dismissal goes too.
    EXPECT_FALSE(picker()->isOpen());
    EXPECT_FALSE(picker()->dismissedSignature());
}

TEST_F(ComposerWindowTest, ASlashInsideAWordOrAPathRootOpensNothing) {
    // Three reasons to stay closed: the slash follows a letter, as in "a/b" and "x/", or it begins
    // a path, alone or after a word.
    for (const char* text : {"a/b", "/Users", "see /usr", "x/"}) {
        SCOPED_TRACE(text);
        setDraft(QString());
        type(u(text));
        // Checked after the whole text is typed. A lone "/" does open the picker, as the end of
        // this test shows, so for "/Users" the letters that follow have to close it again.
        EXPECT_FALSE(picker()->isOpen());
    }
    setDraft(QString());
    type(QStringLiteral("/"));
    EXPECT_TRUE(picker()->isOpen());
}

TEST_F(ComposerWindowTest, AFifthSkillIsRefusedButAChosenOneStillCloses) {
    // Research, review, weekly and translate are chosen, which fills the four places; draw, at
    // index 4, is the one left over.
    m_in.selectedSkills = fiveSkills().mid(0, 4);
    update();
    type(QStringLiteral("/"));
    ASSERT_TRUE(picker()->isOpen());
    ASSERT_EQ(picker()->matchingSkills().size(), 5);
    auto* fifth = picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-skill-row-/skills/draw"));
    auto* first =
        picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-skill-row-/skills/research"));
    ASSERT_TRUE(fifth && first);
    // The limit disables a row that would add a skill, not one already chosen, which stays enabled
    // and checked.
    EXPECT_FALSE(fifth->isEnabled());
    EXPECT_TRUE(first->isEnabled());
    EXPECT_TRUE(first->content().checked);
    while (picker()->index() != 4) key(Qt::Key_Down);
    // The keyboard can still land on the disabled row. Return there is swallowed: nothing is
    // chosen and the draft is not sent.
    key(Qt::Key_Return);
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(picker()->isOpen());  // the menu stays
    // Clicking a chosen skill neither adds it twice nor removes it. It just finishes the search,
    // closing the menu and taking the "/" out of the draft.
    click(inWindow(first).center());
    EXPECT_TRUE(m_log.isEmpty());  // the selection stays as it is
    EXPECT_FALSE(picker()->isOpen());
    EXPECT_EQ(m_draft.text(), QString());
}

TEST_F(ComposerWindowTest, KeysMoveThroughTheAddMenuAndItsSkillPane) {
    click(inWindow(row()->addButton()).center());
    ASSERT_EQ(picker()->mode(), ComposerPicker::Mode::add);
    // The menu never takes the focus, so the field goes on receiving the keys that move through
    // it.
    EXPECT_EQ(QApplication::focusWidget(), field());
    // The count comes from the picker, so the indexes below hold however many actions there are.
    // Two rows follow them: the one that opens the skill pane, at index actions, and the quick
    // search, at actions + 1.
    const int actions = int(picker()->pickerActions().size());
    EXPECT_EQ(picker()->rowCount(), actions + 2);
    key(Qt::Key_Up);
    EXPECT_EQ(picker()->index(), actions + 1);  // wrapped to the last row
    key(Qt::Key_Down);
    EXPECT_EQ(picker()->index(), 0);
    ASSERT_TRUE(picker()->activeRow());
    EXPECT_EQ(picker()->activeRow()->objectName(), QStringLiteral("composer-action-row-attach"));

    key(Qt::Key_Right);
    EXPECT_TRUE(picker()->skillPaneOpen());
    EXPECT_EQ(picker()->index(), 0);
    EXPECT_EQ(picker()->skillHint(), QStringLiteral("/skills/research"));  // the keyboard explains at once
    ASSERT_TRUE(picker()->shownHint());
    EXPECT_EQ(picker()->shownHint()->message(), u("资料调研\n查资料并整理来源"));
    EXPECT_TRUE(picker()->menu()->findChild<QWidget*>(QStringLiteral("composer-add-menu")));
    EXPECT_TRUE(picker()->menu()->findChild<QWidget*>(QStringLiteral("composer-skills-menu")));
    // The five skills and the row that shows them all. Up from the first row therefore wraps to
    // index 5, which is no skill and has no hint.
    EXPECT_EQ(picker()->rowCount(), 6);
    key(Qt::Key_Up);
    EXPECT_EQ(picker()->index(), 5);  // 查看全部技能…
    EXPECT_FALSE(picker()->skillHint());
    key(Qt::Key_Left);
    EXPECT_FALSE(picker()->skillPaneOpen());
    // Left lands on the row the pane belongs to, not on the attach row from which Right opened it.
    EXPECT_EQ(picker()->index(), actions);  // 使用技能
    EXPECT_EQ(picker()->activeRow()->objectName(), QStringLiteral("composer-use-skills-row"));
    key(Qt::Key_Down);
    key(Qt::Key_Return);  // 快捷选择: the skill search, skills only
    EXPECT_EQ(picker()->mode(), ComposerPicker::Mode::search);
    EXPECT_TRUE(picker()->onlySkills());
    // The search needs a slash token to work on, so starting it from the menu writes one into the
    // draft.
    EXPECT_EQ(m_draft.text(), QStringLiteral("/"));
    EXPECT_TRUE(picker()->pickerActions().isEmpty());
    key(Qt::Key_Tab);
    EXPECT_FALSE(picker()->isOpen());
}

TEST_F(ComposerWindowTest, ActionsRunAndTheSearchFindsThem) {
    setDraft(QStringLiteral("画一只猫"));
    click(inWindow(row()->addButton()).center());
    auto* image = picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-action-row-generate-image"));
    ASSERT_TRUE(image);
    click(inWindow(image).center());
    // The action puts its phrase in front of what is already written instead of replacing it.
    EXPECT_EQ(m_draft.text(), u("生成一张图：画一只猫"));
    EXPECT_FALSE(picker()->isOpen());
    // "/att" finds the attach action by its value; choosing it drops the token.
    setDraft(u("生成一张图：画一只猫 "));
    type(QStringLiteral("/att"));
    ASSERT_TRUE(picker()->isOpen());
    EXPECT_TRUE(picker()->matchingSkills().isEmpty());
    ASSERT_EQ(picker()->pickerActions().size(), 1);
    key(Qt::Key_Return);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("attach")});
    EXPECT_EQ(m_draft.text(), u("生成一张图：画一只猫 "));
    // The add button again closes the add menu.
    click(inWindow(row()->addButton()).center());
    EXPECT_TRUE(picker()->isOpen());
    // Two quick clicks on one spot can arrive as a double click. Moving 6 pixels aside, still on
    // the button, keeps the second one a press of its own.
    click(inWindow(row()->addButton()).center() + QPoint(6, 0));
    EXPECT_FALSE(picker()->isOpen());
}

TEST_F(ComposerWindowTest, HoveringASkillExplainsItAfterTheDelay) {
    type(QStringLiteral("/"));
    auto* row = picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-skill-row-/skills/review"));
    ASSERT_TRUE(row);
    test::enter(row);
    // Hovering makes the row the active one at once; only the explanation waits.
    EXPECT_EQ(picker()->index(), 1);
    // Tests the delay at its edge: one millisecond short shows nothing, and the next one brings
    // the hint.
    m_clock->advance(ComposerPicker::kHintDelayMs - 1);
    EXPECT_FALSE(picker()->shownHint());
    m_clock->advance(1);
    ASSERT_TRUE(picker()->shownHint());
    QWidget* bubble = picker()->shownHint()->bubble();
    ASSERT_TRUE(bubble);
    // The bubble's lower edge has to lie above the middle of the row, so the hint opens upwards
    // from the skill it explains.
    EXPECT_LT(bubble->mapTo(&m_window, QPoint(0, bubble->height())).y(), inWindow(row).center().y());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(picker()->skillHint());
    // Moving on before the delay shows nothing.
    test::enter(row);
    key(Qt::Key_Down);
    m_clock->advance(400);
    // The key moved on to the next skill, and the keyboard explains without delay, so some hint
    // may well be set. It just must not be the one of the row that was left.
    EXPECT_NE(picker()->skillHint(), QStringLiteral("/skills/review"));
}

TEST_F(ComposerWindowTest, TheMenuOpensAboveOrBelowTheBox) {
    type(QStringLiteral("/"));
    ASSERT_TRUE(picker()->menu());
    QRect box = inWindow(m_composer->box());
    QRect menu = inWindow(picker()->menu());
    // A gap of 6 pixels: with the box's top at 580 the menu's last row is 573, and rows 574 to 579
    // stay free.
    EXPECT_EQ(menu.bottom() + 1, box.top() - 6);
    EXPECT_EQ(menu.left(), box.left());
    EXPECT_EQ(menu.width(), 440);

    // Near the window's top: no room above, more below.
    m_bottom = 240;
    // With its foot at 240 the composer leaves 460 of the window's 700 below it and much less
    // above, so the open menu has to change sides.
    place();
    QCoreApplication::processEvents();
    box = inWindow(m_composer->box());
    menu = inWindow(picker()->menu());
    EXPECT_FALSE(picker()->placement().above);
    EXPECT_EQ(menu.top(), box.bottom() + 1 + 6);

    // A narrow window: the panel is as wide as the room it has.
    m_window.resize(500, 700);
    m_bottom = 680;
    // The height depends on the width, so it is asked for again at 400. The composer gets its size
    // first and is then moved up from the foot by the height it really has.
    m_composer->setGeometry(40, 0, 400, m_composer->heightForWidth(400));
    m_composer->move(40, m_bottom - m_composer->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker()->placement().above);
    // The panel would take 440 if it could; here it gets the 400 of the box.
    EXPECT_EQ(picker()->menu()->width(), 400);
}

TEST_F(ComposerWindowTest, APressOutsideClosesThePickerAndStillReachesItsTarget) {
    type(QStringLiteral("/re"));
    ASSERT_TRUE(picker()->isOpen());
    // Inside the box: stays open; the field keeps the keys.
    click(inWindow(m_composer->box()).topLeft() + QPoint(300, 20));
    EXPECT_TRUE(picker()->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), field());
    // The press must do two things: close the picker and still click the button under it, instead
    // of being spent on closing.
    click(inWindow(m_below).center());
    EXPECT_FALSE(picker()->isOpen());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("below")});
    // Closing this way counts as a dismissal, just as Escape does. The "/re" left in the draft
    // would otherwise open the menu again.
    EXPECT_EQ(picker()->dismissedSignature(), picker()->slashSignature());
}

// --- drops, heights and bad input ---

TEST_F(ComposerWindowTest, DropsAttachLocalFilesOnlyAndLeavingEndsTheDrag) {
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.png")), QUrl(QStringLiteral("ftp://host/b.pdf"))});
    const QPoint over = m_composer->box()->geometry().center();
    QDragEnterEvent enter(over, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_composer, &enter);
    // Links of any kind light up the drop target. Whether they are local files is decided at the
    // drop, where these two are discarded and the host is not called, not even with an empty list.
    EXPECT_TRUE(m_composer->isDragging());
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_composer, &leave);
    EXPECT_FALSE(m_composer->isDragging());
    QApplication::sendEvent(m_composer, &enter);
    QDropEvent drop(QPointF(over), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_composer, &drop);
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_FALSE(m_composer->isDragging());
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent textEnter(over, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_composer, &textEnter);
    // Plain text carries no links, so it does not start a drag state at all.
    EXPECT_FALSE(m_composer->isDragging());
}

TEST_F(ComposerWindowTest, RaisedHeightsAreToldOnceAndTheEmptiedQueueGivesItsRoomBack) {
    m_in.busy = true;
    m_in.queueControls = queueControlsOf(2, QStringList{QStringLiteral("一"), QStringLiteral("二")}, queueInterrupt());
    update();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_composer->queuePanel());
    const double queue = m_composer->queuePanel()->height();
    ASSERT_GT(queue, 0);
    // The composer reports how far it rises above the box, and it does so once for the new height
    // even though both the inputs and the layout changed.
    EXPECT_EQ(m_raised, QList<double>{queue});
    m_in.clarificationPending = true;
    m_in.clarificationTitle = u("需要你的选择");
    m_in.clarificationBody = u("按季度还是按月份？");
    update();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_raised.size(), 2);
    EXPECT_GT(m_raised.last(), queue);
    // The total has two parts, the queue panel and the notices. This keeps the second one, which
    // has to remain when the first is gone.
    const double notices = m_composer->overlayRaised();
    update();  // the same inputs again tell nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(m_raised.size(), 2);

    m_in.queueControls->itemCount = 0;
    update();
    EXPECT_FALSE(m_composer->queuePanel());
    EXPECT_EQ(m_composer->queueRaised(), 0);
    EXPECT_EQ(m_raised.size(), 2);  // after the frame, not during the build
    QCoreApplication::processEvents();
    // Each report is a new total. With a queue of 60 and notices of 90 the host would hear 60,
    // then 150, then 90 when the queue empties.
    EXPECT_EQ(m_raised, (QList<double>{queue, queue + notices, notices}));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_raised.size(), 3);
}

TEST_F(ComposerWindowTest, TheBoxGrowsWithTheDraftWithinItsCaps) {
    const double empty = m_composer->box()->height();
    // The height of an empty box, and the floor for the growth tested next.
    EXPECT_EQ(empty, 89);
    type(QStringLiteral("a\nb\nc"));
    QCoreApplication::processEvents();
    // The composer only asks for its height. The test has to grant it, as the shell would, before
    // the box can grow.
    place();
    EXPECT_GT(m_composer->box()->height(), empty);
    // A megabyte of text: the box stops at its cap and the text scrolls.
    setDraft(QString(1 << 20, QLatin1Char('x')));
    place();
    // One run that long wraps anywhere: Qt's word search would take ages.
    EXPECT_EQ(field()->wordWrapMode(), QTextOption::WrapAnywhere);
    // The cap holds whatever the length, while the checks below show that none of the 1,048,576
    // characters was cut from the controller or the field.
    EXPECT_EQ(m_composer->box()->height(), 209);
    EXPECT_EQ(m_draft.text().size(), 1 << 20);
    EXPECT_EQ(field()->toPlainText().size(), 1 << 20);
    key(Qt::Key_Return);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("submit")});
    // A blank draft shows no send button; the shell decides what Enter sends.
    setDraft(QStringLiteral("   \n  "));
    EXPECT_EQ(row()->trailingAction(), composerrules::TrailingAction::none);
    // Wrapping anywhere is for the overlong run alone; once that is gone the field prefers word
    // boundaries again.
    EXPECT_EQ(field()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

TEST_F(ComposerWindowTest, ValuesTheMenusDoNotOfferChangeNothing) {
    m_in.selectedModel = QStringLiteral("gone-model");
    m_in.reasoningLevel = AppReasoningLevel::ultra;  // not offered
    update();
    // A model that is no longer offered is still shown under its own value, so the button keeps a
    // name and the user sees what is selected.
    EXPECT_EQ(row()->modelMenu()->shown(), QStringLiteral("gone-model"));
    EXPECT_FALSE(row()->modelMenu()->button()->accessibleName().isEmpty());
    // Refused before it becomes a pending pick, so there is nothing left that the delay or a send
    // could tell later.
    row()->reasoningMenu()->pick(AppReasoningLevel::max);  // not offered either
    EXPECT_FALSE(row()->reasoningMenu()->isPending());
    row()->runConfigMenu()->choose(QStringLiteral("perm:x"));
    // An offered model, but not one of this menu's permission values, so nothing comes of it.
    row()->runConfigMenu()->choose(QStringLiteral("model:auto"));
    // Waits past the pick delay, since a wrongly accepted value might otherwise be on its way
    // without showing in the log yet.
    advance(400);
    EXPECT_TRUE(m_log.isEmpty());
    // A valid mode is told at once: the clock is not moved between the choice and the check.
    row()->runConfigMenu()->choose(QStringLiteral("perm:direct"));
    EXPECT_EQ(m_log, QStringList{QStringLiteral("perm:direct")});
}

TEST_F(ComposerWindowTest, NoticesStackAboveTheBoxAndCallTheHost) {
    int dismissed = 0;
    ComposerCallbacks c = callbacks();
    c.onDismissServiceNotice = [&] { ++dismissed; };
    c.onApprove = [this] { m_log << QStringLiteral("approve"); };
    m_composer->setCallbacks(c);
    m_in.serviceNotice = QVariant(u("服务维护中，部分功能暂不可用"));
    m_in.permissionVisible = true;
    m_in.permissionPending = true;
    m_in.permissionTitle = u("运行终端命令");
    m_in.permissionBody = u("Kelto 想运行 `npm test`。");
    update();
    QCoreApplication::processEvents();
    QWidget* notices = m_composer->noticeColumn();
    QWidget* banner = notices->findChild<QWidget*>(QStringLiteral("service-notice-banner"));
    auto* permission = notices->findChild<PermissionOverlay*>();
    ASSERT_TRUE(banner && permission);
    EXPECT_LT(banner->y(), permission->y());
    // The notices end at least 8 pixels above the box, so the card never covers the field it
    // belongs to.
    EXPECT_LE(inWindow(permission).bottom(), inWindow(m_composer->box()).top() - 8);
    EXPECT_EQ(m_raised.last(), m_composer->overlayRaised());
    ASSERT_FALSE(permission->buttons().isEmpty());
    permission->buttons().first()->click();
    auto* close = banner->findChild<QAbstractButton*>();
    ASSERT_TRUE(close);
    close->click();
    EXPECT_EQ(dismissed, 1);
    // Visible but no longer pending: no card.
    m_in.permissionPending = false;
    update();
    EXPECT_FALSE(m_composer->noticeColumn()->findChild<PermissionOverlay*>());
}

TEST_F(ComposerWindowTest, ChipsAndStripsCallTheHost) {
    m_in.selectedSkills = fiveSkills().mid(0, 2);
    m_in.attachments = {AttachmentItem{QStringLiteral("/tmp/a.png"), {}, {}, {}, {}}};
    m_in.emptyConversation = true;
    m_in.configPendingNextTurn = true;
    update();
    QCoreApplication::processEvents();
    auto* remove = m_composer->skillStrip()->chips().first()->findChild<QAbstractButton*>();
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(), u("移除技能 资料调研"));
    // The call-back gets what remains of the two skills, and the host's update() rebuilds the
    // strip during the click, so the button must not be used after this.
    remove->click();
    EXPECT_EQ(m_log, QStringList{QStringLiteral("skills:review")});
    m_log.clear();
    auto* tileRemove = m_composer->attachmentStrip()->items().first()->findChild<QAbstractButton*>();
    ASSERT_TRUE(tileRemove);
    // This host just logs the removal and keeps the attachment in m_in; taking it out of the list
    // is the host's decision.
    tileRemove->click();
    EXPECT_EQ(m_log, QStringList{QStringLiteral("remove:/tmp/a.png")});
    m_log.clear();
    click(inWindow(m_composer->workspaceChip()).center());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("workspace")});
    EXPECT_TRUE(row()->nextTurnChip()->isVisible());
    m_in.officeView = OfficeChatView{};
    update();
    EXPECT_FALSE(row()->nextTurnChip()->isVisible());  // plain chat only
}

TEST_F(ComposerWindowTest, TheContextMenuPastesThroughTheHost) {
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // The answer is ready before the paste is even asked for, so the coroutine has nothing to wait
    // for but the event loop.
    m_pasteAnswer.start();
    m_pasteAnswer.addResult(std::optional<bool>(true));
    m_pasteAnswer.finish();
    setDraft(QStringLiteral("abc"));
    // Nothing is selected, so the menu offers no cut or copy.
    EXPECT_EQ(field()->contextMenuValues(), (QList<QString>{QStringLiteral("paste"), QStringLiteral("selectAll")}));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), field()->mapToGlobal(QPoint(10, 10)));
    // A scrolling text field receives its mouse and context menu events on the viewport, not on
    // the field itself.
    QApplication::sendEvent(field()->viewport(), &menu);
    KeltoMenuItem* paste = nullptr;
    for (KeltoMenuItem* item : m_overlay->findChildren<KeltoMenuItem*>()) {
        if (item->choice().value == QLatin1String("paste")) paste = item;
    }
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->choice().label, u("粘贴"));
    click(inWindow(paste).center());
    // Gives the menu time to close on the manual clock, which by itself would stand still while
    // the test spins below.
    advance(400);
    ASSERT_TRUE(test::spinUntil([&] { return !m_composer->isPasting(); }));
    EXPECT_EQ(m_pastes, 1);
    EXPECT_EQ(m_draft.text(), QStringLiteral("abc"));  // attached: no text
}

TEST_F(ComposerWindowTest, TheSkillSearchInsertsASlashAtAWordStart) {
    struct Case {
        const char* text;
        int caret;
        const char* expect;
        int expectCaret;
    };
    // Spaces are added just where they are missing. "写报告" at 3 needs one before the slash, giving
    // five characters with the caret at the end. "abcd" at 2 is split with one on each side, "ab /
    // cd", and the caret goes to 4, right after the slash. "ab cd" at 3 already has the space
    // before, so one after it is enough.
    const Case cases[] = {
        {"", 0, "/", 1},           {"写报告", 3, "写报告 /", 5}, {"写报告 ", 4, "写报告 /", 5},
        {"abcd", 2, "ab / cd", 4}, {"ab cd", 3, "ab / cd", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_draft.setValue(ComposerTextValue::collapsedAt(u(c.text), c.caret));
        picker()->openSkillSearch(false);
        EXPECT_EQ(m_draft.text(), u(c.expect));
        EXPECT_EQ(m_draft.value().selectionExtent, c.expectCaret);
        EXPECT_EQ(picker()->mode(), ComposerPicker::Mode::search);
        EXPECT_FALSE(picker()->onlySkills());
        // Closes the search so that the next case starts from a closed picker.
        picker()->closePicker();
    }
    // The space after the slash keeps the token whole.
    ASSERT_TRUE(picker()->slash());
    // The last case left "ab / cd", where the slash is at index 3.
    EXPECT_EQ(picker()->slash()->start, 3);
}

TEST_F(ComposerWindowTest, OnAWidePanelHoveringTheSkillsRowOpensThePane) {
    click(inWindow(row()->addButton()).center());
    // Hover opens the pane only as a test of the wide layout, so the layout is made sure of first.
    ASSERT_TRUE(picker()->placement().wide);
    auto* skills = picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-use-skills-row"));
    ASSERT_TRUE(skills);
    test::enter(skills);
    EXPECT_TRUE(picker()->skillPaneOpen());
    // The index now counts within the pane, so 0 is its first skill and no longer the attach
    // action.
    EXPECT_EQ(picker()->index(), 0);
    // The goal action asks the host to start it.
    auto* goal = picker()->menu()->findChild<ComposerPickerRow*>(QStringLiteral("composer-action-row-goal"));
    ASSERT_TRUE(goal);
    EXPECT_TRUE(goal->content().twoLines);
    // The actions stay clickable while the pane is open beside them, and running one closes the
    // whole picker.
    click(inWindow(goal).center());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("goal:1")});
    EXPECT_FALSE(picker()->isOpen());
}

}  // namespace
}  // namespace kelto
