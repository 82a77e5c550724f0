/*
 * Checks the small rules behind the chat list as plain input and output: when to show a loader,
 * column and ruler geometry, labels, status words, entries parsed from process text, image slots
 * and the scrollbar's progress. Most cases sit on either side of a limit, so a changed threshold
 * or comparison shows up at once. The scrollbar tests differ in that they feed one object a
 * sequence of events, whose order matters.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/conversation/chat_image_results.h"
#include "app/conversation/chat_list_rules.h"
#include "app/conversation/process_entries_from_text.h"
#include "app/conversation/stable_scrollbar_progress.h"
#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/tests/chat_message_makers.h"

namespace kelto {
namespace {

using chattest::message;
using test::u8;

// Every message is an identical copy, so the total length is simply count times eachChars.
QList<ChatMessage> messages(int count, qsizetype eachChars) {
    return QList<ChatMessage>(count, message(QString(eachChars, QLatin1Char('x'))));
}

TEST(ChatListRules, HistoryLoaderFromThreeHundredMessagesOrCharacters) {
    struct Case {
        int count;
        qsizetype each;
        // Either limit is enough: 300 messages, or 240,000 characters in total. Ten messages of
        // 24,000 characters reach the second exactly, while 23,999 each gives 239,990 and stays
        // below it.
        bool loader;
    } cases[] = {
        {299, 4, false}, {300, 4, true}, {10, 24000, true}, {10, 23999, false}, {1, 240000, true}, {0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(needsHistoryLoader(messages(c.count, c.each)), c.loader) << c.count;
}

TEST(ChatListRules, OffsetsAndScrollbarTargets) {
    // A difference of exactly 0.5 is still ignored; only more than that, in either direction,
    // calls for an update.
    EXPECT_FALSE(scrollOffsetNeedsUpdate(100, 100.5));
    EXPECT_TRUE(scrollOffsetNeedsUpdate(100, 100.51));
    EXPECT_TRUE(scrollOffsetNeedsUpdate(100.6, 100));
    // The target is progress times the stable extent, held between min and max. With 1000 and 800,
    // progress 0.5 gives 500, 0.9 gives 900 and is cut to 800, and 0.01 gives 10, which a minimum
    // of 20 raises to 20.
    struct Case {
        double stable, max, min, progress, target;
    } cases[] = {
        {1000, 800, 0, -0.2, 0},  {1000, 800, 0, 0, 0},     {1000, 800, 0, 1, 800},    {1000, 800, 0, 1.4, 800},
        {1000, 800, 0, 0.5, 500}, {1000, 800, 0, 0.9, 800}, {1000, 800, 20, 0.01, 20},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(stableScrollbarTargetForProgress(c.stable, c.max, c.min, c.progress), c.target) << c.progress;
}

TEST(ChatListRules, ColumnRulerAndTurnLabels) {
    // The column is capped at 760 and centred: (1440 - 760) / 2 = 340 on each side.
    EXPECT_EQ(chatlist::columnFor(1440, false).sidePadding, 340);
    EXPECT_EQ(chatlist::columnFor(1440, false).width, 760);
    EXPECT_EQ(chatlist::columnFor(500, false).sidePadding, 14);
    EXPECT_EQ(chatlist::columnFor(500, true).width, 456);
    // The paddings alone exceed a width of 10, so the result is held at 1 rather than going
    // negative.
    EXPECT_EQ(chatlist::columnFor(10, false).width, 1);
    EXPECT_EQ(chatlist::rulerWindowStart(3, 10), 0);
    EXPECT_EQ(chatlist::rulerWindowStart(3, 40), 0);
    // The expected starts fit a window of 16 turns with 8 before the current one: 20 - 8 = 12.
    // Near the end the start stops at 40 - 16 = 24, so the window stays full.
    EXPECT_EQ(chatlist::rulerWindowStart(20, 40), 12);
    EXPECT_EQ(chatlist::rulerWindowStart(39, 40), 24);
    // Runs of spaces, tabs and line breaks become one space, and the ends are trimmed.
    EXPECT_EQ(chatlist::turnLabel(u8("  你好\n\t 世界  ")), u8("你好 世界"));
    const QString long_ = QString(70, QLatin1Char('a'));
    EXPECT_EQ(chatlist::turnLabel(long_), QString(60, QLatin1Char('a')) + u8("…"));
    // Index 50 of 101 items lies halfway along the 100 steps between first and last, hence 4500. A
    // single item has no steps, and the next check expects 0 for it.
    EXPECT_DOUBLE_EQ(chatlist::proportionalJumpTarget(50, 101, 9000), 4500);
    EXPECT_DOUBLE_EQ(chatlist::proportionalJumpTarget(0, 1, 9000), 0);
}

TEST(ChatListRules, LatestUserSignatureAndUserAuthors) {
    QList<ChatMessage> list{message(u8("hi"), ChatMessageKind::user, u8("你")), message(u8("answer"))};
    AttachmentItem a;
    a.path = QStringLiteral("/a.png");
    AttachmentItem b;
    b.path = QStringLiteral("/b.txt");
    list[0].attachments = {a, b};
    // The parts are the message's index, its text and the attachment paths joined with a bar.
    // Including the index makes a repeated question a new signature.
    EXPECT_EQ(chatlist::latestUserSignature(list), QStringLiteral("0\nhi\n/a.png|/b.txt"));
    // Authored "你" counts as the user's even with another kind.
    list.append(message(u8("again"), ChatMessageKind::assistant, u8("你")));
    EXPECT_EQ(chatlist::latestUserSignature(list), QStringLiteral("2\nagain\n"));
    EXPECT_TRUE(chatlist::latestUserSignature({message(u8("x"))}).isEmpty());
}

TEST(ChatListRules, RuntimeStatusWords) {
    struct Case {
        const char* status;
        const char* en;
        const char* zh;
    } cases[] = {
        {" Running ", "Running", "运行中"}, {"ready", "Ready", "就绪"},
        {"IDLE", "Ready", "就绪"},          {"", "Ready", "就绪"},
        {"light", "Light", "轻量"},         {"complete", "Done", "已完成"},
        {"completed", "Done", "已完成"},    {"failed", "Failed", "失败"},
        {"queued", "queued", "queued"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtimeStatusWord(u8(c.status), true), u8(c.en)) << c.status;
        EXPECT_EQ(runtimeStatusWord(u8(c.status), false), u8(c.zh)) << c.status;
    }
}

TEST(ProcessEntriesFromText, LinesBecomeEntriesWithTheirDetailsAndCommands) {
    const QString text = u8("已思考 12 秒\n读取文件 a.md\n详情：第一段\n读取文件 a.md\n命令：\n");
    const QList<ProcessStreamEntry> entries = processEntriesFromText(text);
    // Five lines give two entries: the detail line attaches to the entry above it, the repeated
    // line adds none, and the command line without a value leaves the command empty.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].kind, ProcessStreamEntryKind::thinking);
    EXPECT_EQ(entries[1].kind, ProcessStreamEntryKind::status);
    EXPECT_EQ(entries[1].text, u8("读取文件 a.md"));
    EXPECT_EQ(entries[1].detail, u8("第一段"));
    EXPECT_TRUE(entries[1].command.isEmpty());
    EXPECT_TRUE(entries[1].done);
    EXPECT_EQ(entries[1].icon, IconGlyph::lucide(0xE412));

    // A command attaches to the entry above; an empty detail changes nothing.
    const auto attached = processEntriesFromText(u8("运行测试\n命令： npm test \n详情：\n"));
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached[0].command, u8("npm test"));
    EXPECT_TRUE(attached[0].detail.isEmpty());
}

TEST(ProcessEntriesFromText, EdgeCases) {
    // A command or detail line with no entry above it has nothing to attach to and is dropped.
    EXPECT_TRUE(processEntriesFromText(u8("命令：ls -la")).isEmpty());
    EXPECT_TRUE(processEntriesFromText(u8("详情：something")).isEmpty());
    EXPECT_TRUE(processEntriesFromText(u8("\n  \n")).isEmpty());

    QStringList distinct;
    for (int i = 0; i < 200; ++i) distinct << QStringLiteral("step %1").arg(i);
    const auto last = processEntriesFromText(distinct.join(QLatin1Char('\n')));
    // Only the newest 80 entries stay, so of steps 0 to 199 the first one left is 120.
    ASSERT_EQ(last.size(), 80);
    EXPECT_EQ(last.first().text, QStringLiteral("step 120"));
    EXPECT_EQ(last.last().text, QStringLiteral("step 199"));

    // Repeats collapse into one entry, so they do not use up the limit of 80.
    EXPECT_EQ(processEntriesFromText(QStringList(200, QStringLiteral("same")).join(QLatin1Char('\n'))).size(), 1);

    // The thinking phrase has to open the line: the second line contains it further in and stays a
    // status.
    const auto kinds = processEntriesFromText(u8("正在思考下一步\n我在思考中\n已思考"));
    ASSERT_EQ(kinds.size(), 3);
    EXPECT_EQ(kinds[0].kind, ProcessStreamEntryKind::thinking);
    EXPECT_EQ(kinds[1].kind, ProcessStreamEntryKind::status);
    EXPECT_EQ(kinds[2].kind, ProcessStreamEntryKind::thinking);
}

ExecutionEntry imageEntry(const QString& id, const char* status, Json evidence = Json::object(),
                          const QString& title = QStringLiteral("generated")) {
    return test::action(id, "image_generation", status, {}, std::move(evidence), title);
}

// Puts the path where the image rules look for a finished request's picture.
Json resultWithPath(const char* path) {
    Json evidence = Json::object();
    evidence["result"]["generated_image"]["path"] = path;
    return evidence;
}

TEST(ChatImages, OperationsAndWhichEntriesShow) {
    Json listParams = Json::object();
    // Parameters that are a list instead of an object cannot name an operation, so the default
    // applies.
    listParams["params"] = Json::array();
    EXPECT_EQ(chatimages::imageGenOp(imageEntry("a", "running", listParams)), QStringLiteral("generate"));
    Json usage = Json::object();
    // The name is trimmed and lowercased before use.
    usage["params"]["op"] = " Usage ";
    EXPECT_EQ(chatimages::imageGenOp(imageEntry("b", "running", usage)), QStringLiteral("usage"));
    Json dashed = Json::object();
    // When both names are present "operation" wins over "op", and its hyphen becomes an
    // underscore.
    dashed["params"]["operation"] = "Edit-Image";
    dashed["params"]["op"] = "ignored";
    EXPECT_EQ(chatimages::imageGenOp(imageEntry("c", "running", dashed)), QStringLiteral("edit_image"));

    // Two of the four should drop out: the quota request, because usage produces no picture, and
    // the text read, because it is no image request.
    const QList<ExecutionEntry> entries{imageEntry("run", "running"), imageEntry("quota", "running", usage),
                                        imageEntry("done", "completed", resultWithPath("/x.png")),
                                        test::action("read", "read_text", "completed")};
    QStringList shown;
    for (const auto& e : chatimages::imageResults(entries)) shown << e.id;
    EXPECT_EQ(shown, (QStringList{QStringLiteral("run"), QStringLiteral("done")}));
    // While a permission request is pending a running request shows no slot.
    shown.clear();
    // Only the running request disappears; the completed one already has a result to show.
    for (const auto& e : chatimages::imageResults(entries, true)) shown << e.id;
    EXPECT_EQ(shown, QStringList{QStringLiteral("done")});
}

TEST(ChatImages, GeneratedPathsAreCompletedDistinctAndNonEmpty) {
    // Of five entries two paths remain: the empty path, the repeated one and the failed request's
    // path are left out. The order is that of first appearance.
    const ExecutionTimeline timeline = test::timelineOf(
        {imageEntry("a", "completed", resultWithPath("/out/1.png")), imageEntry("b", "completed", resultWithPath("")),
         imageEntry("c", "completed", resultWithPath("/out/1.png")),
         imageEntry("d", "failed", resultWithPath("/f.png")),
         imageEntry("e", "completed", resultWithPath("/out/2.png"))},
        "completed", 1000);
    EXPECT_EQ(chatimages::generatedImagePaths(&timeline),
              (QStringList{QStringLiteral("/out/1.png"), QStringLiteral("/out/2.png")}));
    EXPECT_TRUE(chatimages::generatedImagePaths(nullptr).isEmpty());
}

TEST(ChatImages, SeedsAreStableAndNeverZero) {
    // "hp4gi_" hashes to 0 in 31 bits.
    EXPECT_EQ(chatimages::slotSeed(QStringLiteral("hp4gi_")), 20261123u);
    // With no characters to mix in, the starting value is only masked to 31 bits, which gives
    // 18652613.
    EXPECT_EQ(chatimages::slotSeed(QString()), 2166136261u & 0x7FFFFFFFu);
    EXPECT_EQ(chatimages::slotSeed(QStringLiteral("img-1")), chatimages::slotSeed(QStringLiteral("img-1")));
    EXPECT_NE(chatimages::slotSeed(QStringLiteral("img-1")), chatimages::slotSeed(QStringLiteral("img-2")));
    EXPECT_LE(chatimages::slotSeed(QStringLiteral("img-1")), 0x7FFFFFFFu);
}

// The limits are fixed at 100 for the month and 10 for the day; callers vary the plan and what is
// left.
Json quota(const char* plan, qint64 monthlyLeft, qint64 dailyLeft) {
    Json evidence = resultWithPath("/q.png");
    Json& q = evidence["result"]["image_quota"];
    q["plan_id"] = plan;
    q["monthly"]["remaining"] = monthlyLeft;
    q["monthly"]["limit"] = 100;
    q["daily"]["remaining"] = dailyLeft;
    q["daily"]["limit"] = 10;
    return evidence;
}

TEST(ChatImages, AllowanceLineInBothLanguages) {
    // The two entries carry different quotas so that the test can tell which one is used: the
    // later one wins. The plan name is also shown with its accent.
    const QList<ExecutionEntry> withQuota{imageEntry("a", "completed", quota("Pro", 1, 1)),
                                          imageEntry("b", "completed", quota("Arvel", 42, 7))};
    EXPECT_EQ(chatimages::allowanceLine(withQuota, true), u8("Árvel · 42/100 this period · 7/10 today"));
    EXPECT_EQ(chatimages::allowanceLine(withQuota, false), u8("Árvel · 本期剩余 42/100 张 · 今日剩余 7/10 张"));

    Json broken = quota("Pro", 1, 1);
    // A limit given as text instead of a number makes the quota unusable, so the line says so
    // rather than showing partial figures.
    broken["result"]["image_quota"]["daily"]["limit"] = "10";
    const QList<ExecutionEntry> unusable{imageEntry("a", "completed", broken)};
    EXPECT_EQ(chatimages::allowanceLine(unusable, true), u8("Image allowance temporarily unavailable"));
    EXPECT_EQ(chatimages::allowanceLine(unusable, false), u8("暂时未能更新生图额度"));
    // A running request without quota data gives no line at all, unlike the finished one with
    // unusable data above.
    EXPECT_EQ(chatimages::allowanceLine({imageEntry("a", "running")}, false), std::nullopt);
}

TEST(ChatImages, SlotsPerRequestAndPerProducedImage) {
    Json many = resultWithPath("/out/1.png");
    // The first path repeats the generated image and must not get a second slot; the text file is
    // refused by the resolver below and gets none.
    many["result"]["artifacts"] = Json::array({"/out/1.png", "/out/2.png", "/out/notes.txt"});
    const QList<ExecutionEntry> shown{imageEntry("run", "running"), imageEntry("many", "completed", many, u8(" 两张 ")),
                                      imageEntry("bad", "failed", Json::object(), u8("失败了"))};
    const auto resolve = [](const QString& path) -> std::optional<QString> {
        if (path.endsWith(QLatin1String(".png"))) return path;
        return std::nullopt;
    };
    const auto made = chatimages::slotsFor(shown, resolve);
    // One slot for the running request, two for the distinct images and one for the failure.
    ASSERT_EQ(made.size(), 4);
    EXPECT_TRUE(made[0].running);
    EXPECT_TRUE(made[0].imagePath.isEmpty());
    EXPECT_EQ(made[1].imagePath, QStringLiteral("/out/1.png"));
    EXPECT_EQ(made[2].imagePath, QStringLiteral("/out/2.png"));
    EXPECT_EQ(made[2].message, u8("两张"));
    EXPECT_TRUE(made[3].failed);
    EXPECT_EQ(made[3].message, u8("失败了"));
}

ScrollMetrics metrics(double pixels, double max) { return ScrollMetrics{pixels, 0, max}; }

// Rows built late make the extent grow while the user scrolls down; the
// thumb keeps moving forward.
TEST(StableScrollbarProgress, ThumbNeverMovesBackAsTheExtentGrows) {
    StableScrollbarProgress bar;
    // Both values carry over from step to step, like a real scroll position and its content
    // height.
    double pixels = 0, max = 2000;
    bar.scrollStarted(metrics(pixels, max));
    double lastTop = bar.thumbTop(900, metrics(pixels, max));
    for (int step = 0; step < 60; ++step) {
        pixels += 30;
        // At step 5 the plain ratio would fall from 150/2050, about 0.07, to 180/5050, about 0.04.
        // The progress instead adds 30 over the stable extent, so it can only rise.
        max += step % 10 == 5 ? 3000 : 10;  // a tall row measured late: the naive ratio falls
        bar.scrollUpdated(metrics(pixels, max), 30);
        const double top = bar.thumbTop(900, metrics(pixels, max));
        EXPECT_GE(top, lastTop) << step;
        lastTop = top;
    }
    // At the end it snaps to the bottom.
    bar.scrollUpdated(metrics(max, max), 10);
    EXPECT_EQ(bar.progress(), 1.0);
    EXPECT_DOUBLE_EQ(bar.thumbTop(900, metrics(max, max)), 8 + 884 - 56);
    bar.scrollUpdated(metrics(0, max), -5);
    EXPECT_EQ(bar.progress(), 0.0);
    // A height of 60 leaves a track of 44, shorter than the 56 px thumb, so the thumb rests at the
    // inset. With no scroll extent the next check gets the same result.
    EXPECT_DOUBLE_EQ(bar.thumbTop(60, metrics(0, max)), 8);
    EXPECT_DOUBLE_EQ(bar.thumbTop(900, metrics(0, 0)), 8);
}

TEST(StableScrollbarProgress, DragMapsThePointerOntoTheTrack) {
    StableScrollbarProgress bar;
    bar.dragStarted(metrics(0, 1000), 100);
    EXPECT_TRUE(bar.isDragging());
    // The thumb can travel 900 - 56 = 844, so moving 422 is half the way and asks for half of the
    // extent of 1000.
    EXPECT_DOUBLE_EQ(bar.dragUpdated(metrics(0, 1000), 100 + 422, 900), 500);
    // Each update measures from where the drag began, not from the last update, so overshooting
    // one end and then the other leaves no leftover offset. Travel beyond the track is cut to 1 or
    // 0.
    EXPECT_DOUBLE_EQ(bar.dragUpdated(metrics(500, 1000), 5000, 900), 1000);
    EXPECT_DOUBLE_EQ(bar.dragUpdated(metrics(1000, 1000), -400, 900), 0);
    bar.dragEnded(metrics(0, 1000));
    EXPECT_FALSE(bar.isDragging());
    EXPECT_EQ(bar.progress(), 0.0);
}

}  // namespace
}  // namespace kelto
