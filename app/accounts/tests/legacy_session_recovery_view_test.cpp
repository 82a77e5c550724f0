/*
 * Drives the recovery page from listing through picking, ticking and confirming to the import, and
 * checks what the user would see at each stage. The fixture writes two legacy files and gives the
 * view an import action that works on an in-memory store. Its flag m_current plays the part of
 * "this account is still the current one". One test clicks the page's own buttons, while the
 * others mostly call the view's methods and await them. The last one saves a picture of the page
 * in each theme.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "app/accounts/local_session_store.h"
#include "app/accounts/views/legacy_session_recovery_view.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Three conversations, none deleted. p2 has no title, so the page has to show its fallback name
// for it.
const QByteArray kLegacy = R"({
  "schemaVersion": 1,
  "projects": {
    "p1": {"title": "整理三月周报", "messages": [
      {"author": "你", "text": "帮我整理三月的周报，按项目分组。", "metadata": {"kind": "user"}},
      {"author": "Kelto", "text": "已按项目整理好三月周报，共四个部分：进展、风险、下周计划和需要协调的事项。每部分列出负责人和截止日期，便于在周会上逐项确认。"}]},
    "p2": {"messages": []},
    "p3": {"title": "旅行清单", "messages": [{"author": "你", "text": "列一份去杭州三天的行李清单"}]}
  }
})";

class RecoveryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        m_root = m_dir.path() + "/WendrixFlutter";
        write("session_state.json", kLegacy);
        // A valid source without conversations, there so that the listing has a second entry.
        write("accounts/alice/session_state.json", R"({"schemaVersion": 1, "projects": {}})");
    }
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(m_root + '/' + relative).absolutePath());
        test::writeFile(m_root + '/' + relative, bytes);
    }
    // The shell's import: in its write chain, check the file, reload the
    // store, merge, save, and answer the growth.
    LegacySessionRecoveryView::ImportAction importInto(const LocalSessionStore& store) {
        // The captures live in this closure and not in the coroutine's frame, and both are read
        // again after a suspension, so the closure has to outlive the running import. The store is
        // captured by copy; the tests see the saved result through their own store object, so they
        // rely on copies sharing one state.
        return [store, this](LegacySessionSnapshot snapshot, QSet<QString> ids) -> QCoro::Task<int> {
            ++m_imports;
            LegacySessionRecovery recovery(m_root);
            auto check = recovery.validateUnchanged(snapshot);
            // A changed file makes this throw, which ends the import before the store is loaded or
            // saved.
            co_await check;
            auto load = store.load(true);
            const LocalSessionState state = co_await load;
            const LocalSessionState next = snapshot.mergeInto(state, ids);
            auto save = store.save(next);
            co_await save;
            // Counts what was added and not what was ticked: three ticks give 3 - 0 = 3 the first
            // time and 3 - 3 = 0 on a repeat.
            co_return int(next.projects.size() - state.projects.size());
        };
    }
    std::unique_ptr<LegacySessionRecoveryView> makeView(const LocalSessionStore& store) {
        auto view = std::make_unique<LegacySessionRecoveryView>(
            LegacySessionRecovery(m_root), "alice@example.com", [this] { return m_current; }, importInto(store));
        view->resize(560, 760);
        return view;
    }
    // Finds a button by its exact text and returns null if there is none. Tests assert on the
    // result before clicking where a missing button is a likely failure.
    static QAbstractButton* button(QWidget* view, const QString& text) {
        for (auto* b : view->findChildren<QAbstractButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    static bool shows(QWidget* view, const QString& text) {
        // isVisibleTo(view) asks whether the label would be visible if the view were, so this also
        // works in tests that never show the view.
        for (auto* label : view->findChildren<QLabel*>())
            if (label->isVisibleTo(view) && label->text() == text) return true;
        return false;
    }
    static void waitIdle(LegacySessionRecoveryView* view) {
        // Waits at most five seconds; a timeout is recorded as a failure and the test goes on. The
        // processEvents() after it delivers what was posted as the work ended.
        EXPECT_TRUE(QTest::qWaitFor([view] { return !view->isBusy(); }, 5000));
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    QString m_root;
    bool m_current = true;
    int m_imports = 0;
};

TEST_F(RecoveryViewTest, ListsPicksTicksConfirmsAndImportsOnce) {
    KeltoTheme::build(InterfaceTheme::light);
    LocalSessionStore store = LocalSessionStore::inMemory();
    auto view = makeView(store);
    view->show();
    EXPECT_TRUE(shows(view.get(), "导入到：alice@example.com"));
    ASSERT_TRUE(button(view.get(), "查看旧记录"));

    // Every step through the page's own controls.
    // While the listing runs (it may end before click() returns) the page
    // says so and its button is disabled.
    QStringList seen;
    // Connected before the click because the busy state may be over by the time click() returns.
    // Idle signals are ignored.
    auto watch = QObject::connect(view.get(), &LegacySessionRecoveryView::changed, [&] {
        if (!view->isBusy()) return;
        QAbstractButton* list = button(view.get(), "查看旧记录");
        seen << QStringLiteral("busy %1 %2").arg(shows(view.get(), "正在处理本地记录…")).arg(list && list->isEnabled());
    });
    button(view.get(), "查看旧记录")->click();
    waitIdle(view.get());
    // The later steps make the view busy too and would add more entries to seen.
    QObject::disconnect(watch);
    // One entry, "busy 1 0", means that the text was shown and the button disabled, and that
    // changed came once while busy.
    EXPECT_EQ(seen, QStringList{"busy 1 0"});
    ASSERT_TRUE(view->sources());
    EXPECT_EQ(view->sources()->size(), 2);
    ASSERT_TRUE(button(view.get(), "刷新旧记录"));
    ASSERT_TRUE(button(view.get(), "旧账号目录：alice"));

    button(view.get(), "旧版未分账号记录")->click();
    waitIdle(view.get());
    ASSERT_TRUE(view->snapshot());
    EXPECT_TRUE(shows(view.get(), "旧版未分账号记录 · 3 个对话"));
    ASSERT_TRUE(button(view.get(), "未命名对话"));  // p2 has no title
    // This pointer is used again after the ticks below, so the page must keep the same button
    // object while the choice changes.
    QAbstractButton* confirm = button(view.get(), "确认恢复所选对话");
    ASSERT_TRUE(confirm);
    // Nothing is ticked or confirmed yet. The button needs both.
    EXPECT_FALSE(confirm->isEnabled());

    button(view.get(), "整理三月周报")->click();
    button(view.get(), "我已核对来源，确认将所选记录导入当前账号")->click();
    EXPECT_TRUE(view->isConfirmed());
    EXPECT_TRUE(confirm->isEnabled());
    // Ticking another clears the confirmation.
    button(view.get(), "旅行清单")->click();
    EXPECT_FALSE(view->isConfirmed());
    EXPECT_FALSE(confirm->isEnabled());
    button(view.get(), "选择全部对话")->click();
    // Selecting all includes p2, which has no title and no messages.
    EXPECT_EQ(view->tickedIds(), (QSet<QString>{"p1", "p2", "p3"}));
    button(view.get(), "我已核对来源，确认将所选记录导入当前账号")->click();
    confirm->click();
    waitIdle(view.get());
    EXPECT_EQ(view->noticeText(), "已恢复 3 个对话，原文件保留。重复导入不会覆盖现有记录。");
    EXPECT_TRUE(shows(view.get(), view->noticeText()));
    EXPECT_FALSE(view->isConfirmed());
    // The in-memory store began empty, so its three projects are the recovered ones.
    EXPECT_EQ(store.cached()->projects.size(), 3);

    // A second import adds nothing and no second group.
    view->setConfirmed(true);
    test::await(view->confirmImport());
    EXPECT_EQ(view->noticeText(), "已恢复 0 个对话，原文件保留。重复导入不会覆盖现有记录。");
    EXPECT_EQ(store.cached()->projects.size(), 3);
    // The single group comes from the first import.
    EXPECT_EQ(store.cached()->projectGroups.size(), 1);
    EXPECT_EQ(test::readFile(m_root + "/session_state.json"), kLegacy);
}

TEST_F(RecoveryViewTest, ShowsFailuresInPlaceAndDropsWorkOfAnotherAccount) {
    KeltoTheme::build(InterfaceTheme::light);
    LocalSessionStore store = LocalSessionStore::inMemory();
    auto view = makeView(store);
    test::await(view->listSources());
    test::await(view->pickSource({"session_state.json"}));
    view->selectAll();
    view->setConfirmed(true);

    // The file changed after the preview: the import fails, the account keeps its state.
    write("session_state.json", kLegacy + "\n");
    // The import's failure does not come out of this await. The view catches it and keeps a
    // sentence in errorText().
    test::await(view->confirmImport());
    EXPECT_EQ(view->errorText(), "预览后旧记录发生了变化，请刷新并重新确认。");
    EXPECT_TRUE(shows(view.get(), view->errorText()));
    EXPECT_EQ(view->noticeText(), QString());
    EXPECT_TRUE(store.cached()->projects.isEmpty());
    // The error colour is the theme's.
    for (auto* label : view->findChildren<QLabel*>()) {
        if (label->text() == view->errorText()) {
            // Looks for one pixel that matches the danger colour exactly. Smoothed glyph edges
            // blend with the background and do not match, so a fully covered pixel is needed; the
            // loops stop at the first.
            const QImage shot = label->grab().toImage();
            bool danger = false;
            for (int y = 0; y < shot.height() && !danger; ++y)
                for (int x = 0; x < shot.width() && !danger; ++x)
                    danger = shot.pixelColor(x, y).rgb() == KeltoColors::danger().rgb();
            EXPECT_TRUE(danger);
        }
    }

    // A broken file is named in place; the lists stay.
    write("accounts/alice/session_state.json", R"({"schemaVersion": 2, "projects": {}})");
    test::await(view->pickSource({"accounts/alice/session_state.json"}));
    EXPECT_EQ(view->errorText(), "不支持这份记录的版本或结构，原文件未修改。");
    EXPECT_EQ(view->sources()->size(), 2);
    // The failed pick leaves the earlier preview in place instead of clearing it.
    EXPECT_EQ(view->snapshot()->source.relativePath, "session_state.json");

    // Another failure gets the general sentence.
    LegacySessionRecoveryView failing(
        LegacySessionRecovery(m_root), "alice", [] { return true; },
        [](LegacySessionSnapshot, QSet<QString>) -> QCoro::Task<int> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The error therefore surfaces when the task is awaited, as in a real import, and not
            // at the call itself.
            throw StateError("disk full");
            co_return 0;
        });
    test::await(failing.listSources());
    test::await(failing.pickSource({"session_state.json"}));
    failing.selectAll();
    failing.setConfirmed(true);
    test::await(failing.confirmImport());
    // The text "disk full" does not reach the user; only recovery failures are shown in their own
    // words.
    EXPECT_EQ(failing.errorText(), "恢复未完成，原记录没有被删除。请重试。");

    // Once the account changed, nothing runs and late results are dropped.
    m_current = false;
    // m_imports goes up on each call of the import action, so an equal count shows that the view
    // stopped before calling it.
    const int imports = m_imports;
    test::await(view->listSources());
    view->selectAll();
    test::await(view->confirmImport());
    EXPECT_EQ(m_imports, imports);
    ASSERT_TRUE(view->snapshot());
    EXPECT_EQ(view->snapshot()->source.relativePath, "session_state.json");

    // An import that ends after the account changed: its count is dropped.
    m_current = true;
    LegacySessionRecoveryView late(
        LegacySessionRecovery(m_root), "alice", [this] { return m_current; },
        [this](LegacySessionSnapshot, QSet<QString>) -> QCoro::Task<int> {
            // Changes the account while the import is running: the view passes its check at the
            // start and fails it at the end.
            m_current = false;
            co_return 5;
        });
    test::await(late.listSources());
    test::await(late.pickSource({"session_state.json"}));
    late.selectAll();
    late.setConfirmed(true);
    test::await(late.confirmImport());
    // With the result dropped, the usual clean-up after a success is skipped as well: no notice
    // about 5 conversations, and the confirmation stays. The busy state must still end, or the
    // page would stay locked.
    EXPECT_EQ(late.noticeText(), QString());
    EXPECT_TRUE(late.isConfirmed());
    EXPECT_FALSE(late.isBusy());
}

TEST_F(RecoveryViewTest, EmptyRootSaysSo) {
    KeltoTheme::build(InterfaceTheme::light);
    QTemporaryDir empty;
    // Only a listing is made here, so the import action can be null.
    LegacySessionRecoveryView view(
        LegacySessionRecovery(empty.path()), "alice", [] { return true; }, nullptr);
    test::await(view.listSources());
    EXPECT_TRUE(shows(&view, "没有找到可恢复的旧版聊天文件。原生参考版的数据不会自动导入。"));
}

// The page after a preview with two conversations ticked and an import made,
// in the light and the dark theme.
TEST_F(RecoveryViewTest, RendersInLightAndDark) {
    const QString dir = test::artifactDir(QStringLiteral("accounts"));
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        const KeltoThemeData data = KeltoTheme::build(theme);
        QWidget window;
        window.setPalette(data.palette);
        window.setFont(data.font);
        window.setStyleSheet(data.styleSheet);
        window.setAutoFillBackground(true);
        window.resize(600, 820);
        // A fresh store for each theme, so the second pass also imports two conversations and
        // shows the same notice as the first.
        LocalSessionStore store = LocalSessionStore::inMemory();
        auto view = makeView(store);
        // The window becomes the view's parent while the unique_ptr still owns it. That works
        // because view is declared after window and so is destroyed first, taking itself off the
        // window's list of children. Setting the parent before window.show() lets the view appear
        // together with the window.
        view->setParent(&window);
        view->setGeometry(24, 24, 552, 772);
        window.show();
        test::await(view->listSources());
        test::await(view->pickSource({"session_state.json"}));
        view->setTicked("p1", true);
        view->setTicked("p3", true);
        view->setConfirmed(true);
        test::await(view->confirmImport());
        // Ticked after the import, so the picture shows the notice together with a new,
        // unconfirmed choice.
        view->setTicked("p2", true);
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        const QString path = dir + QStringLiteral("/legacy-recovery-%1.png").arg(interfaceThemeName(theme));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // The view begins at (24, 24), so the pixel at (4, 4) is bare window background and shows
        // whether the theme's palette was applied.
        EXPECT_EQ(image.pixelColor(4, 4).rgb(), data.palette.color(QPalette::Window).rgb());
    }
    // The dark pass comes last and the colours are shared static ones, so they are set back to
    // light for tests that run later in the same process.
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
