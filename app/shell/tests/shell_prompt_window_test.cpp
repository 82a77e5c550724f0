// The prompts of a run as a user meets them: the real shell state signed in
// against the account-service stand-in, its runs on the agent-runtime
// stand-in, and a real Composer and approval card in a window whose host
// hands them the shell's prompts and answers with the shell's operations
// (until the conversation view is placed in Kelto's own window).

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "app/conversation/untold_picks.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/composer_control_row.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/model_menu.h"
#include "app/conversation/views/permission_approval_card.h"
#include "app/conversation/views/permission_overlay.h"
#include "app/shell/model_menu.h"
#include "app/shell/shell_prompts.h"
#include "app/shell/tests/shell_turn_fixture.h"
#include "app/shell/views/safety_warning_bar.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_button_base.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/desktop_settings.h"

namespace kelto {
namespace {

using test::TurnFixture;

// The shell's model menu; the runtime stand-in's catalog offers no model that
// is available, so the automatic choice stands in for an empty menu.
QList<MenuChoice> models(TurnFixture& f) {
    const QList<MenuChoice> menu = f.state->accountSwitch().modelMenu();
    // The caller takes the last entry of this list, which an empty list does not have.
    return menu.isEmpty() ? modelmenu::automatic() : menu;
}

// The paper ground, the approval card (when there is one) and the composer
// at the foot, as the conversation view lays them out.
class PromptWindow : public QWidget {
public:
    // The window keeps a reference to the fixture, so the fixture must outlive it; the tests
    // declare the fixture first for that reason. The overlay is made after the composer, which
    // stacks it above its sibling.
    explicit PromptWindow(TurnFixture& f) : m_f(f) {
        resize(900, 620);
        m_composer = new Composer(&m_draft, inputs(), callbacks(), {}, this);
        m_overlay = new KeltoRouteOverlay(this);
        // Having the window as context ends the connection when the window is destroyed, so a late
        // change cannot call into a dead window.
        QObject::connect(f.state.get(), &KeltoShellState::changed, this, [this] { refresh(); });
        refresh();
    }

    Composer* composer() const { return m_composer; }
    ComposerTextController& draft() { return m_draft; }
    PermissionApprovalCard* card() const { return m_card; }
    KeltoRouteOverlay* overlay() const { return m_overlay; }
    QWidget* safetyBar() const { return m_safety; }

    // Brings the window in line with the shell's current state and can be called at any time. The
    // composer is laid out first because the safety bar is placed from its top edge. With a
    // composer 100 high in the 620 high window, the composer starts at 620 - 24 - 100 = 496, and a
    // bar of 40 at 496 - 40 - 8 = 448.
    void refresh() {
        ShellPrompts& prompts = m_f.state->prompts();
        m_composer->setInputs(inputs());
        const int w = width() - 80;
        const int h = m_composer->heightForWidth(w);
        m_composer->setGeometry(40, height() - 24 - h, w, h);
        const std::optional<PermissionApprovalState> approval = prompts.activeProjectPermissionApproval();
        // The card is made once, at the first approval, and keeps the conversation id of that
        // moment. Its decision therefore goes to the conversation that asked, even if another one
        // has become active since.
        if (approval && !m_card) {
            const QString id = m_f.active();
            m_card = new PermissionApprovalCard(*approval, [this, id](const QString& decision) {
                detach(m_f.state->prompts().submitPermissionApprovalDecision(id, decision), QStringLiteral("card"));
            });
            m_card->setParent(this);
            m_card->show();
        }
        // When the approval disappears the card stays and keeps showing its last state.
        if (m_card && approval) m_card->setState(*approval);
        if (m_card) m_card->setGeometry(40, 24, width() - 80, m_card->heightForWidth(width() - 80));
        // The bar is thrown away and built again on each refresh, so a pointer to it is stale
        // after the next one. Fetch it again through safetyBar().
        delete m_safety;
        m_safety = nullptr;
        if (const std::optional<RuntimeTraceItem> warning = prompts.activeSafetyWarning()) {
            m_safety = safetyWarningBar(prompts, *warning, m_f.active());
            m_safety->setParent(this);
            const int barHeight = m_safety->sizeHint().height();
            m_safety->setGeometry(40, m_composer->y() - barHeight - 8, width() - 80, barHeight);
            // A child added to a window that is already visible stays hidden until it is shown.
            m_safety->show();
        }
    }

protected:
    // The colour is looked up at paint time, so a theme switch takes effect with the next repaint.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }

private:
    // Takes a fresh snapshot of what the composer shows, read from the shell at the time of the
    // call. Nothing here updates by itself; a change reaches the composer through refresh().
    ComposerInputs inputs() {
        ShellPrompts& prompts = m_f.state->prompts();
        ComposerInputs in;
        in.models = models(m_f);
        in.selectedModel = m_f.settings().selectedModel;
        in.permissionMode = m_f.settings().permissionMode;
        in.permissionVisible = prompts.activePermissionRequest();
        // Visible and pending are separate questions: one asks whether a request is waiting, the
        // other what state the answer is in.
        in.permissionPending = prompts.activeProjectPermissionState() == PermissionState::pending;
        in.permissionTitle = prompts.activeProjectPermissionTitle();
        in.permissionBody = prompts.activeProjectPermissionBody();
        in.clarificationPending = prompts.activeClarificationRequest();
        in.clarificationTitle = prompts.activeProjectClarificationTitle();
        in.clarificationBody = prompts.activeProjectClarificationBody();
        in.busy = m_f.state->queue().conversationBusy(m_f.active());
        in.reasoningLevels = {AppReasoningLevel::low, AppReasoningLevel::high};
        return in;
    }
    ComposerCallbacks callbacks() {
        ComposerCallbacks c;
        c.onApprove = [this] { m_f.state->prompts().respondToPermission(QStringLiteral("approve")); };
        c.onDeny = [this] { m_f.state->prompts().respondToPermission(QStringLiteral("deny")); };
        // The shell takes the extra context from its own composer value, not from this window's
        // draft. The text is copied over before the call, and what the shell leaves is copied
        // back, so a draft that was used up also empties here.
        c.onProvideContext = [this] {
            m_f.conversations().composer.setText(m_draft.text());
            m_f.state->prompts().provideContextFromComposer();
            m_draft.setText(m_f.conversations().composer.text());
        };
        // The pick goes straight into the live settings, from where inputs() shows it as the
        // selected model.
        c.onModelPick = [this](const QString& model) { m_f.settings().selectedModel = model; };
        c.onSubmit = [this] {
            // Picks still held back are delivered before the send, so that the run is asked for
            // the model just chosen.
            deliverUntoldPicks();
            m_f.send(m_draft.text());
            // The text has to be handed over before the draft is cleared.
            m_draft.clear();
        };
        return c;
    }

    TurnFixture& m_f;
    ComposerTextController m_draft;
    Composer* m_composer = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    // Made by refresh() when first needed and never replaced, so a pointer from card() stays good
    // across refreshes, unlike one to the safety bar.
    PermissionApprovalCard* m_card = nullptr;
    QWidget* m_safety = nullptr;
};

// Sends the text as key events one by one, so the field's key handling runs as it would for a
// user. A character such as ':' goes out as a plain key click. One such as '是' has no Latin-1
// form, so it is sent as an unknown key that carries the text.
void type(QWidget* field, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(field, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Writes a picture such as "prompt-dark.png" into the shell's artifact directory. The assertion
// leaves this function alone; the calling test goes on, marked as failed.
void save(QWidget& window, const QString& name, InterfaceTheme theme) {
    const QString path = test::artifactDir(QStringLiteral("shell")) + QLatin1Char('/') + name + QLatin1Char('-') +
                         (theme == InterfaceTheme::dark ? QStringLiteral("dark") : QStringLiteral("light")) +
                         QStringLiteral(".png");
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
}

// Pictures of the window in both themes.
void saveBoth(PromptWindow& window, const QString& name) {
    // The theme must change before the refresh, and pending events must be handled before the
    // grab, or the picture could show widgets in the previous colours. Note that the refreshes
    // replace the safety bar.
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        window.refresh();
        window.update();
        QCoreApplication::processEvents();
        save(window, name, theme);
    }
    // The palette is shared by the whole process, so the window is left in the light theme the
    // test began with.
    KeltoColors::use(InterfaceTheme::light);
    window.refresh();
}

class ShellPromptWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        // Animations are off so that menus and state changes settle at once, for the pictures as
        // well as for the waits.
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                     QStringLiteral("false"));
        KeltoColors::use(InterfaceTheme::light);
        // The tests compare labels with their Chinese texts.
        S::setUiLanguage(QStringLiteral("zh"));
    }
    // The overrides reach beyond this fixture and would otherwise carry over into later tests.
    void TearDown() override { desktopsettings::clearOverrides(); }
};

TEST_F(ShellPromptWindowTest, YAnswersThePromptDockedOnTheComposer) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    PromptWindow window(f);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ComposerField* field = window.composer()->field();
    field->setFocus();

    // A model picked through its menu is the one the run is asked for.
    const QList<MenuChoice> models = kelto::models(f);
    // Remember the value, not the label: it is what the row is found by and what the runtime
    // should receive.
    const QString picked = models.last().value;
    window.composer()->controlRow()->modelMenu()->button()->showMenu();
    // Gives the menu a chance to put its rows into the overlay before they are searched for.
    QCoreApplication::processEvents();
    KeltoMenuItem* row = nullptr;
    for (KeltoMenuItem* item : window.overlay()->findChildren<KeltoMenuItem*>()) {
        if (item->choice().value == picked) row = item;
    }
    ASSERT_TRUE(row);
    row->click();
    // The menu must be gone before typing starts, so that it cannot get in the way of the field's
    // keys.
    ASSERT_TRUE(test::spinUntil([&] { return window.overlay()->routeCount() == 0; }));

    type(field, QStringLiteral("scenario:dialogue"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    ASSERT_FALSE(f.runRequests().isEmpty());
    // Follows the pick to its end: the menu row, the callback, the settings and then the request
    // the runtime was sent.
    EXPECT_EQ(QString::fromStdString(f.runRequests().last().value("model", "")), picked);

    // The prompt docks on the composer, with the shell's default title.
    auto* overlay = window.composer()->noticeColumn()->findChild<PermissionOverlay*>();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->findChild<KeltoTextBlock*>(QStringLiteral("permission-title"))->text(),
              f.state->prompts().activeProjectPermissionTitle());
    saveBoth(window, QStringLiteral("prompt"));

    // The field needs the focus again, since the key is meant to pass through the composer as a
    // user's would.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Y);
    EXPECT_TRUE(window.draft().text().isEmpty());  // the letter answered, it was not typed
    // The answer reaches the runtime some time after the key press, so its record is polled
    // instead of read once.
    ASSERT_TRUE(test::spinUntil([&] {
        for (const Json& c : f.controls()) {
            if (c.value("type", "") == "permission_response") return true;
        }
        return false;
    }));
    Json answer;
    for (const Json& c : f.controls()) {
        if (c.value("type", "") == "permission_response") answer = c;
    }
    EXPECT_EQ(answer["action"], "approve");
    EXPECT_EQ(f.state->prompts().activeProjectPermissionState(), PermissionState::allowed);
    // The prompt leaves as soon as it is answered, without waiting for the run to go on.
    EXPECT_FALSE(window.composer()->noticeColumn()->findChild<PermissionOverlay*>());

    // The question that follows takes the next message; Y is a letter now.
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("clarification_required")));
    field->setFocus();
    // This starts with the same letter that answered the prompt. It now has to end up in the
    // draft, because no permission is waiting any more.
    type(field, QStringLiteral("yes"));
    EXPECT_EQ(window.draft().text(), "yes");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(f.idle(id));
    EXPECT_EQ(f.lastAnswer(id)->text, "approve/yes");
}

TEST_F(ShellPromptWindowTest, ALiveApprovalCardGoesFromWaitingToApproved) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    PromptWindow window(f);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    type(window.composer()->field(), QStringLiteral("scenario:live-permission"));
    QTest::keyClick(window.composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return window.card() != nullptr; }));
    // The same card can be followed through all three states, because refresh() updates it in
    // place.
    PermissionApprovalCard* card = window.card();
    EXPECT_EQ(card->statusText(), "等待同进程审批");
    saveBoth(window, QStringLiteral("card-waiting"));

    KeltoButtonBase* approve = card->buttons().first();
    EXPECT_EQ(approve->label(), "批准");
    approve->click();
    // Checked before any event is processed: the click itself must mark the card as submitting and
    // disable the button, which leaves no gap for a second click.
    EXPECT_EQ(card->statusText(), "提交中");
    EXPECT_FALSE(approve->isEnabled());
    saveBoth(window, QStringLiteral("card-submitting"));
    // The answer has to travel to the runtime and back, and the changed signal then refreshes the
    // card.
    ASSERT_TRUE(test::spinUntil([&] { return card->statusText() == QStringLiteral("已批准并执行"); }));
    saveBoth(window, QStringLiteral("card-approved"));
    ASSERT_TRUE(f.idle(id));
    EXPECT_EQ(f.lastAnswer(id)->text, "resumed approved");
}

TEST_F(ShellPromptWindowTest, TheSafetyBarShowsWhileBusyAndStopsTheRun) {
    TurnFixture f;
    ASSERT_TRUE(f.start());
    const QString id = f.active();
    PromptWindow window(f);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    type(window.composer()->field(), QStringLiteral("scenario:replay:safety-warnings"));
    QTest::keyClick(window.composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(f.statusIs(id, QStringLiteral("permission_required")));
    ASSERT_TRUE(window.safetyBar());
    // The cast rests on refresh(), which fills the pointer from safetyWarningBar() and nothing
    // else.
    auto* bar = static_cast<SafetyWarningBar*>(window.safetyBar());
    EXPECT_EQ(bar->shownDetail(), "将删除临时文件");
    EXPECT_EQ(bar->stopAction()->label(), "停止任务");
    EXPECT_LE(bar->sizeHint().height(), 40);         // one line, the stop action and the padding
    saveBoth(window, QStringLiteral("safety-bar"));  // rebuilds the bar
    // The pictures have replaced the bar, so the earlier pointer must not be used; the click below
    // goes to the new one.
    ASSERT_TRUE(window.safetyBar());
    static_cast<SafetyWarningBar*>(window.safetyBar())->stopAction()->click();
    // The stop can be caught in progress or be over already, depending on how quickly the run
    // ends. Both outcomes count.
    ASSERT_TRUE(test::spinUntil([&] { return f.turns().stopping.contains(id) || !f.running(id); }));
    // A run that has ended takes its bar with it, so the label is checked only if a bar is still
    // there.
    if (window.safetyBar()) {
        auto* stopping = static_cast<SafetyWarningBar*>(window.safetyBar());
        EXPECT_EQ(stopping->stopAction()->label(), "正在停止…");
        EXPECT_FALSE(stopping->stopAction()->isEnabled());
    }
    ASSERT_TRUE(f.idle(id));
    // The warning belongs to a busy conversation and goes away with the run.
    EXPECT_FALSE(window.safetyBar());
}

}  // namespace
}  // namespace kelto
