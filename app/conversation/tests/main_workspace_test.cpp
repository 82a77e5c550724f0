/*
 * Exercises the frame that chooses a page for the current section, puts a header above it where
 * the layout asks for one, and hands page changes to an entrance that may animate them. FakePages
 * stands in for the shell: its factory makes placeholder labels and logs them, and its actions log
 * what comes back from the header. A test makes the pages, then the workspace, then changes the
 * inputs or the scope and reads the entrance, the header and the logs. The factory's functions
 * hold a pointer to the FakePages, which therefore has to outlive the workspace.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>

#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/main_workspace.h"
#include "app/conversation/views/shell_layout_scope.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_page_entrance.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The shell's wiring, faked: every page is a label naming itself.
struct FakePages {
    QStringList built;
    QStringList actions;
    // Read by needsHistoryLoader at the time of the call, so a test can change it between two
    // setInputs calls.
    bool loading = false;

    // Logs the name and returns a label without a parent, to be owned by whoever lays it out. The
    // object name is the key where one is given, so findChild looks for chat-c1 while the log
    // holds chat:c1.
    QLabel* label(const QString& name, const QString& key = QString()) {
        built << name;
        auto* page = new QLabel(name);
        page->setObjectName(key.isEmpty() ? name : key);
        return page;
    }

    // Each call gives a new set of functions over the same logs, so a test may replace entries in
    // its own copy. No entry is set for the apps section.
    WorkspacePageFactory factory() {
        WorkspacePageFactory f;
        f.chat = [this](const ProjectItem& c) {
            return label(QStringLiteral("chat:") + c.id, QStringLiteral("chat-") + c.id);
        };
        f.skills = [this](const QString& category) { return label(QStringLiteral("skills:") + category); };
        f.toolConnections = [this] { return label(QStringLiteral("tool-connections")); };
        f.copilot = [this] { return label(QStringLiteral("copilot"), QStringLiteral("copilot-workspace")); };
        f.settings = [this](const QString& page) { return label(QStringLiteral("settings:") + page); };
        f.header = [this](const ProjectItem& c, std::function<void(const QString&)> onAction) {
            auto* header = label(QStringLiteral("header:") + c.id, QStringLiteral("workspace-header"));
            // Keeps the call-back of the header built last; building another header replaces it.
            headerAction = std::move(onAction);
            return header;
        };
        // Wraps the page in a named parent, so a test can tell whether the page went through the
        // link scope. Adding it to the layout makes the page a child of the scope.
        f.chatLinkScope = [](QWidget* page) {
            auto* scope = new QWidget;
            scope->setObjectName(QStringLiteral("chat-link-scope"));
            auto* layout = new QVBoxLayout(scope);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(page);
            return scope;
        };
        f.needsHistoryLoader = [this](const ProjectItem&) { return loading; };
        return f;
    }

    ConversationActions conversationActions() {
        // Makes one logger per action word. The word is kept as a pointer, so it has to be a
        // string literal or something that lives as long.
        auto record = [this](const char* name) {
            return [this, name](const QString& id) { actions << QString::fromUtf8(name) + QLatin1Char(':') + id; };
        };
        ConversationActions a;
        // A move has a target as well and is logged as id>group, for example move:c1>g-7.
        a.moveToGroup = [this](const QString& id, const QString& group) {
            actions << QStringLiteral("move:") + id + QLatin1Char('>') + group;
        };
        a.togglePin = record("pin");
        a.rename = record("rename");
        a.archive = record("archive");
        a.confirmAndDelete = record("delete");
        return a;
    }

    // Lets a test act as the header. It is empty until a header has been built, and calling it
    // before that throws std::bad_function_call.
    std::function<void(const QString&)> headerAction;
};

// Fills in the skills category and the settings page whatever the section, so the section alone
// decides which of them counts.
MainWorkspaceInputs at(AppSection section, const QString& id = QStringLiteral("c1")) {
    MainWorkspaceInputs inputs;
    inputs.section = section;
    inputs.conversation.id = id;
    inputs.skillsCategory = QStringLiteral("全部");
    inputs.settingsPage = QStringLiteral("appearance");
    return inputs;
}

// Automation shares the conversation's key and page with chat. The tool connections page is
// reached through an English and a Chinese category name, and the key keeps the name as it was
// given.
TEST(MainWorkspace, PageAndKeyPerSection) {
    struct Row {
        AppSection section;
        QString category;
        QString key;
        QString page;
    };
    const std::vector<Row> rows{
        {AppSection::apps, {}, QStringLiteral("apps"), QStringLiteral("apps-page")},
        {AppSection::chat, {}, QStringLiteral("chat-c1"), QStringLiteral("chat-c1")},
        {AppSection::automation, {}, QStringLiteral("chat-c1"), QStringLiteral("chat-c1")},
        {AppSection::skills, QStringLiteral("全部"), QStringLiteral("skills-全部"), QStringLiteral("skills:全部")},
        {AppSection::skills, QStringLiteral("Tool connections"), QStringLiteral("skills-Tool connections"),
         QStringLiteral("tool-connections")},
        {AppSection::skills, QStringLiteral("工具连接"), QStringLiteral("skills-工具连接"),
         QStringLiteral("tool-connections")},
        {AppSection::copilot, {}, QStringLiteral("copilot"), QStringLiteral("copilot-workspace")},
        {AppSection::settings, {}, QStringLiteral("settings-appearance"), QStringLiteral("settings:appearance")},
    };
    for (const Row& row : rows) {
        FakePages pages;
        pages.loading = true;  // instant only for a loading conversation of the chat section
        MainWorkspaceInputs inputs = at(row.section);
        if (!row.category.isEmpty()) inputs.skillsCategory = row.category;
        MainWorkspace workspace(pages.factory(), pages.conversationActions(), inputs);
        const std::string what = row.key.toStdString();
        // The key is compared twice, from the static function and from the entrance, so that the
        // two cannot drift apart.
        EXPECT_EQ(MainWorkspace::pageKeyFor(inputs), row.key) << what;
        EXPECT_EQ(workspace.entrance()->objectName(), QStringLiteral("workspace-page-entrance"));
        EXPECT_EQ(workspace.entrance()->pageKey(), row.key) << what;
        // Loading is true in all rows, so the automation row, which shows the same conversation,
        // proves that the section counts as well.
        EXPECT_EQ(workspace.entrance()->instant(), row.section == AppSection::chat) << what;
        EXPECT_TRUE(workspace.entrance()->child()->findChild<QWidget*>(row.page)) << what;
        // Every page sits in the link scope; without a shell layout scope, no header.
        EXPECT_TRUE(workspace.entrance()->child()->findChild<QWidget*>(QStringLiteral("chat-link-scope"))) << what;
        EXPECT_EQ(workspace.header(), nullptr) << what;
    }
}

TEST(MainWorkspace, HeaderOnlyWhenTheShellLayoutSaysSo) {
    FakePages pages;
    ShellLayoutScope scope(false);
    // The scope is the parent and is destroyed before the pages, so the workspace goes while the
    // functions it holds are still valid.
    auto* workspace = new MainWorkspace(pages.factory(), pages.conversationActions(), at(AppSection::chat), &scope);
    ASSERT_TRUE(workspace->header());
    EXPECT_TRUE(workspace->entrance()->child()->findChild<QWidget*>(QStringLiteral("workspace-header-divider")));
    EXPECT_EQ(workspace->entrance()->child()->findChild<QWidget*>(QStringLiteral("workspace-header-divider"))->height(),
              1);

    // The header's action words reach the shell's call-backs for this conversation.
    for (const char* word : {"move:g-7", "pin", "rename", "archive", "delete", "share", "move"})
        pages.headerAction(QString::fromUtf8(word));
    // Seven words go in and five entries come out: move:g-7 carries its group after the colon,
    // while share and a bare move reach no action.
    EXPECT_EQ(pages.actions,
              (QStringList{QStringLiteral("move:c1>g-7"), QStringLiteral("pin:c1"), QStringLiteral("rename:c1"),
                           QStringLiteral("archive:c1"), QStringLiteral("delete:c1")}));

    // Another section never has a header; the scope turning true drops it.
    workspace->setInputs(at(AppSection::automation));
    EXPECT_EQ(workspace->header(), nullptr);
    // The scope is still false, so going back to chat has to bring the header back.
    workspace->setInputs(at(AppSection::chat));
    EXPECT_TRUE(workspace->header());
    // Nothing but the scope changes here, so the workspace has to react without new inputs.
    scope.setValue(true);
    EXPECT_EQ(workspace->header(), nullptr);
    EXPECT_EQ(ShellLayoutScope::of(workspace), true);
}

// Compares an animated change with an instant one on a clock that the test moves by hand.
// Animations are switched on by override, since the desktop's own setting could turn the motion
// off.
TEST(MainWorkspace, SectionMotionAndInstantSwaps) {
    test::ScopedManualClock clock;
    test::setAnimations(true);
    FakePages pages;
    MainWorkspaceInputs settings = at(AppSection::settings);
    MainWorkspace workspace(pages.factory(), pages.conversationActions(), settings);
    workspace.resize(600, 400);
    workspace.show();
    test::advanceFrames(*clock, 50);

    // Settings to a conversation: the section motion runs.
    workspace.setInputs(at(AppSection::chat, QStringLiteral("a")));
    // The clock has not moved since the inputs changed, so the old page is still on its way out.
    EXPECT_TRUE(workspace.entrance()->isExiting());
    EXPECT_EQ(workspace.entrance()->motion(), PageMotion::section);
    // Runs as 93 steps of 16 ms and one of 12, long enough for the new page to take over.
    test::advanceFrames(*clock, 1500);
    EXPECT_EQ(workspace.entrance()->shownKey(), QStringLiteral("chat-a"));

    // Between two conversations that still load their history: at once.
    pages.loading = true;
    workspace.setInputs(at(AppSection::chat, QStringLiteral("b")));
    // No time passes before these two checks: the new page has to be in place when setInputs
    // returns.
    EXPECT_FALSE(workspace.entrance()->isExiting());
    EXPECT_EQ(workspace.entrance()->shownKey(), QStringLiteral("chat-b"));

    // The same key keeps the page: nothing is built again.
    const qsizetype builds = pages.built.size();
    MainWorkspaceInputs same = at(AppSection::chat, QStringLiteral("b"));
    // The title is no part of the key, so a rename must not cost the page and whatever state it
    // holds.
    same.conversation.title = QStringLiteral("renamed");
    workspace.setInputs(same);
    EXPECT_EQ(pages.built.size(), builds);
    // The override would otherwise stay in force for later tests in the same process.
    desktopsettings::clearOverrides();
}

// The frame with a header placeholder above a conversation, light and dark.
TEST(MainWorkspace, Pictures) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    test::ScopedManualClock clock;
    const QString dir = test::artifactDir(QStringLiteral("workspace"));
    for (InterfaceTheme theme : test::kPictureThemes) {
        KeltoTheme::build(theme);
        FakePages pages;
        // A copy whose header and chat entries are replaced below; the entries left alone still
        // point to the pages.
        WorkspacePageFactory factory = pages.factory();
        // Placeholders in the theme's ink.
        factory.header = [](const ProjectItem& c, const std::function<void(const QString&)>&) {
            auto* header = new QWidget;
            header->setFixedHeight(44);
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(16, 12, 16, 12);
            // The colour is passed as a function and not as a value, so the block can ask for the
            // ink of the palette in force.
            row->addWidget(new KeltoTextBlock(QStringLiteral("对话标题（页头占位） · ") + c.id,
                                              KeltoTextStyle{13, 600, 1.35}, &KeltoColors::ink));
            return header;
        };
        factory.chat = [](const ProjectItem&) {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            column->addWidget(new KeltoTextBlock(QStringLiteral("消息列表（占位）"), KeltoTextStyle{13, 400, 1.35},
                                                 &KeltoColors::inkMuted),
                              0, Qt::AlignCenter);
            return page;
        };
        // A margin of 0 lets the frame reach the edges of the picture.
        test::PaperGround ground(0);
        ground.resize(640, 360);
        // Has no parent until it is added to the ground, which then owns it and deletes it,
        // workspace included, at the end of each round.
        auto* scope = new ShellLayoutScope(false);
        auto* inner = new QVBoxLayout(scope);
        inner->setContentsMargins(0, 0, 0, 0);
        // The actions are left empty, as the placeholder header ignores its call-back.
        inner->addWidget(new MainWorkspace(factory, {}, at(AppSection::chat, QStringLiteral("季度报告")), scope));
        ground.add(scope);
        // The ground adds widgets with a stretch of 0, so the scope, at index 0, is told here to
        // take the free height.
        static_cast<QVBoxLayout*>(ground.layout())->setStretch(0, 1);
        ground.show();
        // Gives the entrance a second of clock time, so the picture is not taken at the start of
        // its motion.
        test::advanceFrames(*clock, 1000);
        const QString path = dir + QStringLiteral("/frame-") + test::themeWord(theme) + QStringLiteral(".png");
        ASSERT_TRUE(ground.grab().save(path)) << path.toStdString();
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
