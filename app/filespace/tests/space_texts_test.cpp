/*
 * Checks the wording shown for items of the file space, such as source, kind, time, place, size
 * and error labels, and then the opening of a file in another application. Expected texts are
 * Chinese unless a test has created an English object, which switches the language until its scope
 * ends. Time zone, clock, home folder and PATH are set inside the tests that depend on them, so
 * the machine's own settings do not decide the result. The opener tests place a script named
 * xdg-open first in PATH and watch what it receives and how its exit is treated.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

#include "app/filespace/space_edit_conflict.h"
#include "app/filespace/space_texts.h"
#include "app/ui/string_table.h"
#include "engine/child_process.h"
#include "engine/failure.h"
#include "engine/file_manager_reveal.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// The C library keeps the zone it has read, so tzset has to follow each change of TZ. The zone is
// the +08:00 used in the timestamps below.
struct FixedZone {
    test::ScopedEnv env;
    FixedZone() {
        env.set("TZ", "Asia/Shanghai");
        ::tzset();
    }
    ~FixedZone() {
        env.unset("TZ");
        ::tzset();
    }
};

// The destructor goes back to Chinese, not to whatever was set before. Checks of Chinese texts
// therefore stand before the object in each test.
struct English {
    English() { S::setUiLanguage("English"); }
    ~English() { S::setUiLanguage("简体中文"); }
};

// The result of parsing is dereferenced unchecked, so the text must be a valid time.
DateTime at(const char* text) { return *DateTime::parse(text); }

SpaceItem itemWith(const QString& source, const QStringList& uses) {
    SpaceItem item;
    item.source = source;
    item.uses = uses;
    return item;
}

}  // namespace

TEST(SpaceTexts, SourcesAndFilters) {
    EXPECT_EQ(spaceSourceLabel("项目文件更新"), "项目里的文件更新");
    // A source without wording of its own is shown as it is.
    EXPECT_EQ(spaceSourceLabel("别的"), "别的");
    const SpaceItem imported = itemWith("导入副本", {"读取过"});
    // A recorded use takes precedence over how the item came in, and a produced result outranks a
    // mere reading. Without uses the source itself is the answer.
    EXPECT_EQ(spaceMainSource(imported), "读取过");
    EXPECT_EQ(spaceMainSource(itemWith("读取过", {"读取过", "生成的成果"})), "生成的成果");
    EXPECT_EQ(spaceMainSource(itemWith("本地创建", {})), "本地创建");
    // One item can match several filters: its source makes it the user's own, and its use ties it
    // to a task.
    EXPECT_TRUE(spaceMatchesSource(imported, SpaceSourceFilter::mine));
    EXPECT_TRUE(spaceMatchesSource(imported, SpaceSourceFilter::task));
    EXPECT_FALSE(spaceMatchesSource(imported, SpaceSourceFilter::attachment));
    EXPECT_TRUE(spaceMatchesSource(itemWith("添加过的附件", {}), SpaceSourceFilter::attachment));
    // The source "x" belongs to no filter, so this match can come only from the list of uses.
    EXPECT_TRUE(spaceMatchesSource(itemWith("x", {"项目文件更新"}), SpaceSourceFilter::project));
    EXPECT_EQ(spaceSourceFilterLabel(SpaceSourceFilter::any), "全部来源");
    English en;
    EXPECT_EQ(spaceSourceLabel("AI 协作"), "Edited with AI");
    EXPECT_EQ(spaceSourceFilterLabel(SpaceSourceFilter::project), "Project updates");
}

TEST(SpaceTexts, KindsAndIcons) {
    // Extensions are compared without regard to case, and a name without one gets the general
    // label.
    const std::pair<const char*, const char*> cases[] = {
        {"a.DOCX", "Word 文档"}, {"a.csv", "表格数据"},      {"README", "文件"},
        {"a.ZIP", "ZIP"},        {"a.markdown", "Markdown"}, {"a.heic", "图片"},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(spaceKindLabel(name), QString::fromUtf8(label)) << name;
    EXPECT_EQ(spaceKindIcon("a.pdf"), spaceKindIcon("b.txt"));
    EXPECT_NE(spaceKindIcon("a.xlsx"), spaceKindIcon("a.pdf"));
    EXPECT_EQ(spaceKindIcon("a.zip"), spaceKindIcon("README"));
    English en;
    EXPECT_EQ(spaceKindLabel("a.pptx"), "PowerPoint deck");
}

TEST(SpaceTexts, TimesInLocalTime) {
    FixedZone zone;
    // Now is 10:00 on 5 March in local time, which is 02:00 UTC. The first case, 00:05 local, is
    // still 4 March in UTC, so working in UTC would wrongly give yesterday.
    test::ScopedManualClock clock(at("2026-03-05T10:00:00+08:00").epochMicros());
    EXPECT_EQ(spaceTimeLabel(at("2026-03-05T00:05:00+08:00")), "今天 00:05");
    // Little more than ten hours ago, yet yesterday: calendar days count, not spans of 24 hours.
    EXPECT_EQ(spaceTimeLabel(at("2026-03-04T23:59:00+08:00")), "昨天 23:59");
    EXPECT_EQ(spaceTimeLabel(at("2026-01-09T08:00:00+08:00")), "1月9日");
    EXPECT_EQ(spaceTimeLabel(at("2024-03-05T08:00:00+08:00")), "2024年3月5日");
    // Counted back from 5 March 2026, 27 February is six days away and still in the week, 26
    // February is seven and falls into the month, and 2 February is 31 and counts as earlier. A
    // time four days ahead is put in the week group.
    const std::pair<const char*, SpaceTimeGroup> groups[] = {
        {"2026-03-05T01:00:00+08:00", SpaceTimeGroup::today},
        {"2026-03-04T00:00:00+08:00", SpaceTimeGroup::yesterday},
        {"2026-02-27T11:00:00+08:00", SpaceTimeGroup::week},
        {"2026-02-26T09:00:00+08:00", SpaceTimeGroup::month},
        {"2026-02-02T09:00:00+08:00", SpaceTimeGroup::earlier},
        {"2026-03-09T09:00:00+08:00", SpaceTimeGroup::week},
    };
    for (const auto& [time, group] : groups) EXPECT_EQ(spaceTimeGroup(at(time)), group) << time;
    English en;
    EXPECT_EQ(spaceTimeLabel(at("2026-03-04T23:59:00+08:00")), "Yesterday 23:59");
    EXPECT_EQ(spaceTimeLabel(at("2024-03-05T08:00:00+08:00")), "2024/3/5");
    EXPECT_EQ(spaceTimeGroupLabel(SpaceTimeGroup::week), "Last 7 days");
}

TEST(SpaceTexts, LastActivityPrefersAnOpeningNoEarlierThanTheChange) {
    SpaceItem item;
    item.modified = at("2026-03-01T10:00:00");
    EXPECT_EQ(spaceLastActivity(item).first, "修改");
    // On equal times the opening wins; an opening one hour before the change loses to it.
    item.opened = item.modified;
    EXPECT_EQ(spaceLastActivity(item), std::make_pair(QString("打开"), item.modified));
    item.opened = at("2026-03-01T09:00:00");
    EXPECT_EQ(spaceLastActivity(item).second, item.modified);
}

TEST(SpaceTexts, PlacesAndSizes) {
    test::ScopedEnv env;
    env.set("HOME", "/home/u");
    EXPECT_EQ(spaceShortPath("/home/u"), "~");
    EXPECT_EQ(spaceShortPath("/home/u/a/b"), "~/a/b");
    // The path begins with the same characters as the home folder but is a different folder, so a
    // match must end at a separator.
    EXPECT_EQ(spaceShortPath("/home/user2/a"), "/home/user2/a");
    // Five folders below the home folder are cut to the last two, while three are shown in full.
    // The same limit holds below the root, where four are cut and three are not.
    EXPECT_EQ(spaceFolderLabel("/home/u/a/b/c/d/e"), "~/…/d/e");
    EXPECT_EQ(spaceFolderLabel("/home/u/a/b/c"), "~/a/b/c");
    EXPECT_EQ(spaceFolderLabel("/a/b/c/d"), "/…/c/d");
    EXPECT_EQ(spaceFolderLabel("/a/b/c"), "/a/b/c");
    // USERPROFILE stands in when HOME is not set.
    env.unset("HOME").set("USERPROFILE", "/w");
    EXPECT_EQ(spaceShortPath("/w/x"), "~/x");
    SpaceItem item;
    EXPECT_EQ(spaceLocationLabel(item), "文件空间");
    // The file's own name is dropped first, which leaves ~/p/q/r/s; its four folders are then
    // shortened.
    item.linkedPath = "/w/p/q/r/s/file.md";
    EXPECT_EQ(spaceLocationLabel(item), "~/…/r/s");
    // Kilobytes are rounded to whole numbers, so 1536 bytes, or 1.5 KB, become 2 KB. Megabytes
    // keep one decimal, even when it is zero.
    const std::pair<qint64, const char*> sizes[] = {
        {1023, "1023 B"}, {1024, "1 KB"}, {1536, "2 KB"}, {1'572'864, "1.5 MB"}, {1'048'576, "1.0 MB"},
    };
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(spaceSizeLabel(bytes), label) << bytes;
}

TEST(SpaceTexts, ErrorTextsAddTheSystemsMessageOnlyWhenThereIsOne) {
    EXPECT_EQ(spaceErrorText(StateError("请先还原文件")), "请先还原文件");
    EXPECT_EQ(spaceErrorText(FormatError("文件路径越界")), "文件路径越界");
    EXPECT_EQ(spaceErrorText(FileSystemError("无法保留原文件权限", "/x", "Operation not permitted", 1)),
              "无法保留原文件权限（Operation not permitted）");
    EXPECT_EQ(spaceErrorText(FileSystemError("文件不在实验库内", "/x")), "文件不在实验库内");
    EXPECT_EQ(spaceErrorText(SpaceEditConflict()), SpaceEditConflict().message());
    EXPECT_EQ(spaceErrorText(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(spaceRevealLabel(), "在 Finder 中显示");
}

TEST(SpaceTexts, OpeningExternallyWaitsForTheOpener) {
    QTemporaryDir bin;
    const auto opener = [&](const QByteArray& body) {
        test::writeFile(bin.path() + "/xdg-open", "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(bin.path() + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    test::ScopedEnv env;
    // The test's folder comes first so that its script is found before an installed opener; the
    // system folders stay for the commands the scripts use.
    env.set("PATH", (bin.path() + ":/usr/bin:/bin").toUtf8());
    opener("echo \"$1\" > \"" + bin.path().toUtf8() + "/asked\"; exit 0");
    test::await(spaceOpenExternally("/tmp/a b.md"));
    // The script gets the path as a file URL in a single argument, despite the space; echo adds
    // the line break. Reading at once works because the call has waited for the script to exit.
    EXPECT_EQ(test::readFile(bin.path() + "/asked"), localFileUrl("/tmp/a b.md").toUtf8() + "\n");
    opener("exit 3");
    try {
        test::await(spaceOpenExternally("/tmp/a.md"));
        FAIL() << "no failure";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.message(), "没有可用的系统应用");
    }
}

TEST(SpaceTexts, AnOpenerStillRunningAfterTenSecondsCountsAsOpened) {
    QTemporaryDir bin;
    // It runs until the test is over, then ends, so it is reaped before we exit.
    const QString go = bin.path() + "/go";
    test::writeFile(bin.path() + "/xdg-open",
                    ("#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n").toUtf8());
    QFile::setPermissions(bin.path() + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::ScopedEnv env;
    env.set("PATH", (bin.path() + ":/usr/bin:/bin").toUtf8());
    test::ScopedManualClock clock;
    bool done = false;
    // The captures live in the lambda object and not in the coroutine's frame, so run and done
    // must outlast the task.
    auto run = [&]() -> QCoro::Task<void> {
        auto opening = spaceOpenExternally("/tmp/a.md");
        co_await opening;
        done = true;
    };
    auto task = run();
    // The time-out must be armed before the clock moves; otherwise it would count from the later
    // time and the limits below would not hold.
    ASSERT_TRUE(test::spinUntil([&] { return clock->pendingTimers() > 0; }));
    clock->advance(9'999);
    test::spinFor(20);
    EXPECT_FALSE(done);
    clock->advance(1);
    EXPECT_TRUE(test::spinUntil([&] { return done; }));
    test::writeFile(go, "");
    EXPECT_TRUE(test::spinUntil([] { return childprocess::pendingReaps() == 0; }));
}
