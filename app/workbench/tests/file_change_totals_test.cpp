/*
 * Checks the arithmetic and wording behind a summary of file changes. Small builders make change
 * records with chosen counts. The tests follow those records from line counting on one change,
 * through grouping by path in changeTotals, to the text ChangeCounts gives for one row or a whole
 * card. The last test covers the card's title and toggle text in two languages.
 */
#include <gtest/gtest.h>

#include "app/ui/string_table.h"
#include "app/workbench/file_change_totals.h"

using namespace kelto;

namespace {

using Delta = std::pair<qint64, qint64>;

// Leaves every line count unset, so a change built here alone has no known totals. Grouped rows
// are checked against path, which has the "/w/" prefix, not displayPath.
AgentFileChange change(const QString& path, const QString& action) {
    AgentFileChange c;
    c.path = "/w/" + path;
    c.displayPath = path;
    c.action = action;
    return c;
}

AgentFileChange written(const QString& path, qint64 lines) {
    AgentFileChange c = change(path, "write_text");
    c.writtenLines = lines;
    return c;
}

AgentFileChange edit(const QString& path, qint64 added, qint64 removed) {
    AgentFileChange c = change(path, "edit_text");
    c.addedLines = added;
    c.removedLines = removed;
    return c;
}

}  // namespace

TEST(AgentFileChange, LineCounts) {
    EXPECT_EQ(AgentFileChange::textLines(""), 0);
    EXPECT_EQ(AgentFileChange::textLines("a"), 1);
    EXPECT_EQ(AgentFileChange::textLines("a\n"), 1);
    EXPECT_EQ(AgentFileChange::textLines("a\nb"), 2);

    AgentFileChange c = change("f", "write_text");
    EXPECT_EQ(c.writtenLineCount(), std::nullopt);
    c.content = "x\ny\n";
    EXPECT_EQ(c.writtenLineCount(), 2);
    // A reported count wins over counting the content: 7, not 2.
    c.writtenLines = 7;
    EXPECT_EQ(c.writtenLineCount(), 7);

    AgentFileChange e = change("f", "replace_text");
    EXPECT_EQ(e.lineDelta(), std::nullopt);
    e.oldText = "a\nb";
    EXPECT_EQ(e.lineDelta(), std::nullopt);  // only one side known
    e.newText = "a";
    EXPECT_EQ(e.lineDelta(), Delta(1, 2));
    // Each side falls back separately: the new side takes the reported 5, while the old side is
    // still counted from its text as 2.
    e.newLines = 5;
    EXPECT_EQ(e.lineDelta(), Delta(5, 2));
    e.addedLines = 9;
    EXPECT_EQ(e.lineDelta(), Delta(5, 2));  // both reported counts are needed
    e.removedLines = 8;
    EXPECT_EQ(e.lineDelta(), Delta(9, 8));

    AgentFileChange p = change("f", "apply_patch");
    // Mixes CRLF, a lone CR and LF, and each must end a line. The file headers don't count,
    // leaving "+new" and "+more" against "-old".
    p.patch = "--- a/f\r\n+++ b/f\r\n@@\n-old\r+new\n+more\n context";
    EXPECT_EQ(p.lineDelta(), Delta(2, 1));
    EXPECT_EQ(p.verb(), "补丁");
    EXPECT_EQ(change("f", "unknown").verb(), "");
}

TEST(FileChangeTotals, GroupByPathInFirstOrder) {
    const QList<FileChangeTotals> t =
        changeTotals({edit("b", 2, 0), written("a", 4), edit("b", 1, 1), edit("a", 3, 2), change("c", "move_path")});
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].path, "/w/b");
    EXPECT_EQ(ChangeCounts::of(t[0]).text(), "+3 -1");  // two edits, one row
    EXPECT_EQ(ChangeCounts::of(t[1]).text(), "写入 4 行 · +3 -2");
    EXPECT_EQ(ChangeCounts::of(t[2]).text(), "暂无行数统计");
    EXPECT_TRUE(t[2].unknown);
}

TEST(FileChangeTotals, CardCounts) {
    struct Case {
        const char* name;
        QList<AgentFileChange> changes;
        QString counts;
    };
    // One change without counts hides the numbers for the whole card, even when the others are
    // known.
    const Case cases[] = {
        {"written and delta", {written("a", 10), edit("b", 3, 1)}, "写入 10 行 · +3 -1"},
        {"delta only", {edit("a", 3, 1), edit("b", 0, 4)}, "+3 -5"},
        {"written only", {written("a", 10), written("b", 2)}, "写入 12 行"},
        {"one unknown", {written("a", 10), edit("b", 3, 1), change("c", "copy_path")}, "暂无行数统计"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeCounts::of(changeTotals(c.changes)).text(), c.counts) << c.name;
}

TEST(FileChangeTotals, CardTitlesAndToggle) {
    S::setUiLanguage("English");
    EXPECT_EQ(changecard::title(1), "Edited 1 file");
    EXPECT_EQ(changecard::title(2), "Edited 2 files");
    // Seven files with 4 hidden means three stay visible when shut.
    EXPECT_EQ(changecard::toggleText(7, false), "Show 4 more");
    EXPECT_EQ(changecard::toggleText(7, true), "Show less");
    S::setUiLanguage("中文");
    EXPECT_EQ(changecard::title(1), "已编辑 1 个文件");
    EXPECT_EQ(changecard::toggleText(7, false), "显示其余 4 个文件");
    EXPECT_EQ(changecard::toggleText(7, true), "收起");
}
