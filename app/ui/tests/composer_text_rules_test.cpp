/*
 * Checks the text rules around the message composer: finding and removing a slash token, change
 * signals, skill matching, and how a workspace folder is named and shortened. Most tests feed a
 * table of inputs to one function and compare the whole result. Carets and selections are offsets
 * in UTF-16 units, as QString counts them, so an emoji takes two. The caret helpers build the
 * expected values as well as the inputs, which lets a single comparison cover text, selection and
 * composing range.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/ui/composer_skill.h"
#include "app/ui/composer_slash_token.h"
#include "app/ui/composer_text_controller.h"
#include "app/ui/sidebar_rename_field.h"
#include "app/ui/workspace_folder_label.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

ComposerTextValue caretAt(const QString& text, int caret) { return ComposerTextValue::collapsedAt(text, caret); }
ComposerTextValue caretAtEnd(const QString& text) { return caretAt(text, int(text.size())); }

TEST(ComposerSlashToken, FindsTheTokenBeforeTheCaret) {
    struct Row {
        QString text;
        int caret;
        std::optional<ComposerSlashToken> token;
    };
    // Each token holds the slash offset, the caret offset and the text between them without the
    // slash: in "hello /rev" the slash is at 6 and the caret at 10, giving "rev". The emoji row
    // has its slash at 3, after two units and a space. Words that look like the start of a system
    // path are refused in either case, but just as whole words, so "/usrx" still counts. An open
    // code fence also hides a token until it is closed.
    const std::vector<Row> rows{
        {u("hello /rev"), 10, ComposerSlashToken{6, 10, u("rev")}},
        {u("/re"), 3, ComposerSlashToken{0, 3, u("re")}},
        {u("/"), 1, ComposerSlashToken{0, 1, QString()}},
        {u("/re more"), 3, ComposerSlashToken{0, 3, u("re")}},     // a space follows the caret
        {u("说　/技能"), 5, ComposerSlashToken{2, 5, u("技能")}},  // U+3000 is white space
        {u("😀 /x"), 5, ComposerSlashToken{3, 5, u("x")}},
        {u("/usrx"), 5, ComposerSlashToken{0, 5, u("usrx")}},
        {u("a/b"), 3, std::nullopt},  // the slash follows a letter
        {u("/Users"), 6, std::nullopt},
        {u("/usr"), 4, std::nullopt},
        {u("/USR"), 4, std::nullopt},
        {u("see /home"), 9, std::nullopt},
        {u("ab /rev"), 5, std::nullopt},  // a letter follows the caret
        {u("/a\\b"), 4, std::nullopt},
        {u("/a/b"), 4, std::nullopt},
        {u("/re"), 9, std::nullopt},  // the caret lies past the text
        {u("```\n/re"), 7, std::nullopt},
        {u("```x```\n/re"), 11, ComposerSlashToken{8, 11, u("re")}},
        {u("```` /re"), 8, std::nullopt},  // four backticks open one fence
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ComposerSlashToken::at(caretAt(row.text, row.caret)), row.token)
            << row.text.toStdString() << " @" << row.caret;
    }
}

TEST(ComposerSlashToken, NeedsACollapsedSelectionAndNoComposition) {
    ComposerTextValue value = caretAtEnd(u("do /re"));
    ASSERT_TRUE(ComposerSlashToken::at(value));
    ComposerTextValue selected = value;
    // The extent stays at 6, so moving the base to 3 selects "/re"; the token text is unchanged
    // and the selection alone must rule it out.
    selected.selectionBase = 3;
    EXPECT_FALSE(ComposerSlashToken::at(selected));
    ComposerTextValue none = value;
    // Offsets of −1 mean there is no selection at all, which must not pass for a collapsed one
    // although both ends are equal.
    none.selectionBase = none.selectionExtent = -1;
    EXPECT_FALSE(ComposerSlashToken::at(none));
    ComposerTextValue composing = value;
    composing.composingStart = 4;
    composing.composingEnd = 6;
    EXPECT_FALSE(ComposerSlashToken::at(composing));
    // An empty composing range is no composition.
    composing.composingStart = composing.composingEnd = 6;
    EXPECT_TRUE(ComposerSlashToken::at(composing));
}

TEST(ComposerSlashToken, RemovingKeepsTheRestOfTheDraft) {
    const ComposerTextValue removed = ComposerSlashToken::removeFrom(caretAt(u("please /re now"), 10));
    // Units 7 to 10 are cut and the caret drops to 7. The spaces on both sides stay, hence two in
    // a row.
    EXPECT_EQ(removed, caretAt(u("please  now"), 7));
    const ComposerTextValue plain = caretAtEnd(u("no token"));
    EXPECT_EQ(ComposerSlashToken::removeFrom(plain), plain);
}

TEST(ComposerTextController, TellsOnlyChanges) {
    ComposerTextController controller;
    QSignalSpy changed(&controller, &ComposerTextController::changed);
    controller.setText(u("hi"));
    EXPECT_EQ(controller.value(), caretAt(u("hi"), 2));
    controller.setText(u("hi"));
    controller.setValue(caretAt(u("hi"), 2));
    // Setting the same text or an equal value is silent, so three calls give one signal. The caret
    // counts as part of the value.
    EXPECT_EQ(changed.count(), 1);
    controller.clear();
    EXPECT_EQ(controller.value(), caretAt(QString(), 0));
    EXPECT_EQ(changed.count(), 2);
}

TEST(SidebarRenameField, SelectsAllAndAsksForFocus) {
    SidebarRenameField field;
    QSignalSpy changed(&field, &SidebarRenameField::changed);
    QSignalSpy focus(&field, &SidebarRenameField::focusRequested);
    field.setText(u("周报😀"));
    // Two characters plus a two-unit emoji put the caret at 4; setting text selects nothing.
    EXPECT_EQ(field.value(), caretAt(u("周报😀"), 4));
    EXPECT_FALSE(field.allSelected());
    field.selectAll();
    EXPECT_TRUE(field.allSelected());
    EXPECT_EQ(field.value().selectionBase, 0);
    EXPECT_EQ(field.value().selectionExtent, 4);
    field.selectAll();
    // One signal came from setText and one from the first selectAll; the repeat changed nothing.
    // Selecting does not ask for focus, which takes its own call.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(focus.count(), 0);
    field.requestFocus();
    EXPECT_EQ(focus.count(), 1);
    field.setValue({u("周报😀"), 4, 0, -1, -1});  // a selection made backwards
    EXPECT_TRUE(field.allSelected());
    field.setText(QString());
    EXPECT_TRUE(field.allSelected());  // nothing left to select
}

TEST(ComposerSkill, MatchesEveryPieceOfTheQuery) {
    const ComposerSkill skill{
        u("Review"), u("Checks code"), u("/skills/deploy/SKILL.md"), u("rev"), {u("test"), u("github")}};
    // The query is split at white space, and each piece must occur in some field, ignoring case.
    // "view test" matches because "view" is inside "Review" and "test" is in the list; "codetest"
    // is a single piece that no field contains. An empty query has no piece to fail.
    const std::vector<std::pair<QString, bool>> rows{
        {QString(), true},     {u("rev"), true},       {u("REV code"), true}, {u("  check  "), true},
        {u("git"), true},      {u("view test"), true}, {u("deploy"), false},  // the path does not count
        {u("rev xyz"), false}, {u("codetest"), false},
    };
    for (const auto& [query, matches] : rows) EXPECT_EQ(skill.matches(query), matches) << query.toStdString();
}

// Compares exactly, so the padded default path in the folder name table is recognised only if the
// caller trims it before asking.
bool isTestDefault(const QString& path) { return path == u("/data/WendrixFlutter/accounts/a/workspace"); }

TEST(WorkspaceFolderLabel, FolderNames) {
    // Trailing slashes are skipped to find the last segment. A path made of slashes alone has none
    // and is shown as it is, while a blank path gets the default workspace's label.
    const std::vector<std::pair<QString, QString>> rows{
        {u("/Users/me/projects/demo/"), u("demo")},
        {u("  /a/b  "), u("b")},
        {u("relative"), u("relative")},
        {u("/"), u("/")},
        {u("//"), u("//")},
        {u("   "), u("Kelto 工作区")},
        {QString(), u("Kelto 工作区")},
        {u(" /data/WendrixFlutter/accounts/a/workspace "), u("Kelto 工作区")},
    };
    for (const auto& [path, name] : rows)
        EXPECT_EQ(workspacefolder::folderName(path, isTestDefault), name) << path.toStdString();
    // A null predicate is allowed and means that no path is treated as the default.
    EXPECT_EQ(workspacefolder::folderName(u("/x/workspace"), nullptr), u("workspace"));
}

TEST(WorkspaceFolderLabel, DisplayPaths) {
    const QString fifty = u("/aaaaaaaaa/bbbbbbbbb/cccccccccc/dddddddddd/eeeeeee");
    ASSERT_EQ(fifty.size(), 50);
    const QString fortyFour = u("/aaaaaaaaa/bbbbbbbbb/cccccccccc/dddddddddd/e");
    ASSERT_EQ(fortyFour.size(), 44);
    struct Row {
        QString path;
        QString home;
        QString shown;
    };
    // The home prefix must end at a segment boundary, so "/Users/meadow" is not shortened under
    // "/Users/me". Of the long paths, the one of 44 units stays whole and the one of 50 keeps its
    // last two segments behind an ellipsis. The path with 50 letters in one segment is longer
    // still, but has just two segments and so nothing to drop.
    const std::vector<Row> rows{
        {u("/Users/me"), u("/Users/me"), u("~")},
        {u("/Users/me/projects/app"), u("/Users/me"), u("~/projects/app")},
        {u("/Users/me/code/a-rather-long-project"), u("/Users/me"), u("~/code/a-rather-long-project")},
        {u("/Users/meadow"), u("/Users/me"), u("/Users/meadow")},
        {u(" /Users/me/x "), u(" /Users/me "), u("~/x")},
        {u("/Users/me/x"), u("   "), u("/Users/me/x")},
        {fifty, QString(), u("…/dddddddddd/eeeeeee")},
        {fortyFour, QString(), fortyFour},
        {u("/") + QString(50, QLatin1Char('a')) + u("/b"), QString(), u("/") + QString(50, QLatin1Char('a')) + u("/b")},
        {u("/Users/me/") + fifty, u("/Users/me"), u("…/dddddddddd/eeeeeee")},
        {u("  "), u("/Users/me"), u("Kelto 工作区")},
        {u("/data/WendrixFlutter/accounts/a/workspace"), QString(), u("Kelto 工作区")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(workspacefolder::displayPath(row.path, isTestDefault, row.home), row.shown) << row.path.toStdString();

    // Without a given home, HOME is read; unset counts as blank.
    test::ScopedEnv env;
    env.set("HOME", "/Users/me");
    EXPECT_EQ(workspacefolder::displayPath(u("/Users/me/a"), isTestDefault), u("~/a"));
    env.unset("HOME");
    EXPECT_EQ(workspacefolder::displayPath(u("/Users/me/a"), isTestDefault), u("/Users/me/a"));
}

}  // namespace
}  // namespace kelto
