// The small pieces a run is made of: the line reader, the process tree, the
// stop signal, the start-refusal texts, the slide command and the reading of
// event lines.

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include "app/runtime/first_of.h"
#include "engine/process_tree.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/runtime/runtime_run_state.h"
#include "app/runtime/runtime_start_failure.h"
#include "app/runtime/testing/runtime_standin.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/text.h"

namespace kelto {
namespace {

TEST(RuntimeProcessTreeTest, ChildrenComeBeforeTheirParent) {
    // 1 ─┬─ 2 ── 4      inserted parent first, plus an unrelated 9
    //    └─ 3
    const QHash<qint64, qint64> parentOf{{1, 0}, {2, 1}, {3, 1}, {4, 2}, {9, 7}};
    // The result is a post-order walk: 4 goes before its parent 2, then 3, then 1. The parent of 9
    // is 7, which is not in the list, so 9 counts as a root of its own and keeps its place after
    // the first tree.
    EXPECT_EQ(proctree::childrenFirst({1, 2, 3, 4, 9}, parentOf), (QList<qint64>{4, 2, 3, 1, 9}));
    // The order of the input decides between unrelated trees: 9 now leads because it is listed
    // first, while 4, 2, 3 and 1 still come out children first.
    EXPECT_EQ(proctree::childrenFirst({9, 4, 2, 1, 3}, parentOf), (QList<qint64>{9, 4, 2, 3, 1}));
}

TEST(RuntimeProcessTreeTest, RefreshFindsChildrenStartedSinceTheLastCollection) {
    QProcess shell;
    // The shell starts one sleep and then blocks in read, so the second sleep appears when the
    // test writes a line and not before.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("sleep 30 & read line; sleep 31 & wait")});
    ASSERT_TRUE(shell.waitForStarted());
    const qint64 root = shell.processId();
    // waitForStarted tells that the shell runs, not that it has forked yet, so the first child is
    // polled for before the tree is collected.
    ASSERT_TRUE(test::spinUntil([&] { return proctree::childrenOf(root).size() == 1; }));
    auto tree = ProcessTree::create();
    tree->collect(root);
    ASSERT_EQ(tree->pids().size(), 2);
    EXPECT_EQ(tree->pids().last(), root);

    shell.write("go\n");
    ASSERT_TRUE(test::spinUntil([&] { return proctree::childrenOf(root).size() == 2; }));
    // Still two pids although the system now shows two children: the tree is a snapshot, and it
    // takes refresh to add the newcomer.
    EXPECT_EQ(tree->pids().size(), 2);
    tree->refresh();
    const QList<qint64> pids = tree->pids();
    ASSERT_EQ(pids.size(), 3);
    EXPECT_EQ(pids.last(), root);  // the late child too is signalled before its parent
    EXPECT_EQ(tree->survivors().size(), 3);

    tree->signalAll(SIGKILL);
    EXPECT_TRUE(test::spinUntil([&] { return tree->survivors().isEmpty(); }, 2000));
    // Lets QProcess record the exit before its destructor runs, which would otherwise find the
    // process still marked as running, kill it and wait.
    shell.waitForFinished(2000);
}

TEST(OneShotSignalTest, AWaitThatEndsTakesItsListenerAlong) {
    OneShotSignal signal;
    int heard = 0;
    for (int i = 0; i < 1000; ++i) {
        // The handle dies at the end of each pass and takes its registration with it, so a
        // thousand waits that ended early leave no listener behind.
        auto listening = signal.onComplete([&heard] { ++heard; });
    }
    EXPECT_EQ(signal.listenerCount(), 0u);
    auto kept = signal.onComplete([&heard] { ++heard; });
    // Moving the handle carries the one registration over: the emptied source must neither drop it
    // nor count as a second listener.
    OneShotSignal::Listening moved = std::move(kept);
    EXPECT_EQ(signal.listenerCount(), 1u);
    signal.complete();
    EXPECT_EQ(heard, 1);
    auto late = signal.onComplete([&heard] { ++heard; });  // runs at once
    EXPECT_EQ(heard, 2);
}

TEST(RuntimeStartFailureTest, RefusalTextsNameTheExecutable) {
    const QString node = QStringLiteral("/opt/kelto/bin/node");
    struct Row {
        QString system;
        QString text;
    };
    // A refusal keeps the system's words in brackets, both forms of not found give the same
    // sentence, and a text that matches neither passes through unchanged, without the path.
    const QList<Row> rows{
        {QStringLiteral("execve: Operation not permitted"),
         QStringLiteral("node 启动被系统拒绝（Operation not permitted）：/opt/kelto/bin/node")},
        {QStringLiteral("execve: No such file or directory"),
         QStringLiteral("找不到 node 可执行文件：/opt/kelto/bin/node")},
        {QStringLiteral("program not found"), QStringLiteral("找不到 node 可执行文件：/opt/kelto/bin/node")},
        {QStringLiteral("Resource temporarily unavailable"), QStringLiteral("Resource temporarily unavailable")},
    };
    for (const Row& row : rows) {
        const RuntimeStartFailure failure(RuntimeStartFailure::textFor(row.system, node));
        EXPECT_EQ(RuntimeSessionController::decodeFailureText(failure), row.text) << row.system.toStdString();
    }
}

TEST(RuntimeStartFailureTest, ANodeTheSystemCannotStartIsNamedInTheAnswer) {
    QTemporaryDir tmp;
    const QString root = test::copyStandin(tmp.path());
    QDir().mkpath(root + QStringLiteral("/bin"));
    const QString node = root + QStringLiteral("/bin/node");
    // The script exists and is executable, but execve reports a missing interpreter as ENOENT, so
    // the answer says that node was not found.
    test::writeFile(node, "#!/nonexistent/interpreter\n");
    QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::StandinFixture f(false, root);
    EXPECT_EQ(f.turn(QStringLiteral("hi")), QStringLiteral("Kelto 调用失败：找不到 node 可执行文件：") + node);
}

TEST(RuntimeSlideCommandTest, SlashPptFollowedByAnyEcmaSpace) {
    // The command has to open the prompt, in upper or lower case, and be followed by the end or by
    // white space as ECMAScript defines it. That includes U+FEFF, which Unicode classes as a
    // format character, so an ordinary Unicode space test would miss it.
    const struct {
        QString prompt;
        bool slide;
    } rows[] = {
        {QStringLiteral("/ppt"), true},
        {QStringLiteral("/PPT make it blue"), true},
        {QStringLiteral("/Ppt\t配色"), true},
        {QStringLiteral("/PPT") + QChar(0x3000) + QStringLiteral("重做封面"), true},
        {QStringLiteral("/ppt") + QChar(0x00A0) + QStringLiteral("x"), true},
        {QStringLiteral("/ppt") + QChar(0xFEFF), true},
        {QStringLiteral("/pptx"), false},
        {QStringLiteral("/ppt-1"), false},
        {QStringLiteral(" /ppt"), false},
        {QStringLiteral("please /ppt"), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RuntimeSessionController::isSlideCommand(row.prompt), row.slide) << row.prompt.toStdString();
}

// Event lines were read as text first (UTF-8 to UTF-16 and back); reading
// them from their bytes must give the same events and the same failures.
TEST(RuntimeEventLineTest, LinesReadFromTheirBytesAsFromTheirText) {
    using Reading = std::pair<std::optional<Json>, QString>;
    // Yields either the event or the failure's text, so that both outcomes can be compared as
    // values. fromUtf8 puts U+FFFD in place of malformed bytes and drops a leading byte order
    // mark.
    auto fromText = [](const QByteArray& line) -> Reading {
        try {
            return {decodeBridgeEvent(QString::fromUtf8(line)), {}};
        } catch (const Failure& failure) {
            return {std::nullopt, failure.toString()};
        }
    };
    auto fromBytes = [](const QByteArray& line) -> Reading {
        try {
            return {decodeBridgeEvent(line), {}};
        } catch (const Failure& failure) {
            return {std::nullopt, failure.toString()};
        }
    };
    // The number 12345678901234567890 is above the signed 64-bit limit but fits an unsigned one.
    // The line with a NUL gets its length, 7 + 1 + 4 = 12, spelled out, since the constructor
    // would otherwise stop at the NUL.
    const std::vector<QByteArray> lines{
        R"({"type":"stream","event":{"type":"message.delta","text":"中文 ✓ 😀"}})",
        R"({"type":"result","protocol_version":1,"result":{"answer":"ok","n":-3,"f":1.5,"big":12345678901234567890}})",
        R"({"protocol_version":2,"type":"status"})",
        R"({"protocol_version":"1"})",
        R"([1,2])",
        R"("text")",
        "this is not json",
        "{\"a\":1}\r",
        "\xEF\xBB\xBF{\"type\":\"bom\"}",                         // the mark is dropped as text
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",                             // the second one is kept
        "{\"text\":\"\xFF broken \xC3\"}",                        // replaced as text: an event
        "{\"text\":\"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\"}",  // overlong, surrogate, too large
        "{\"text\":\"\xEF\xBF\xBE \xEF\xBF\xBF \xEF\xB7\x90\"}",  // noncharacters
        QByteArray("{\"a\":1}\0tail", 12),
        "{\"a\":\"\\uD83D\\uDE00 \\u0000\"}",
        "{\"a\":\"\\uD83D\"}",
        "  {\"padded\":true}  ",
        "{\"deep\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}",
    };
    for (const QByteArray& line : lines) {
        const auto [textEvent, textFailure] = fromText(line);
        const auto [bytesEvent, bytesFailure] = fromBytes(line);
        // Has to be an ASSERT: if one side failed and the other did not, the code below would
        // dereference an empty optional.
        ASSERT_EQ(textEvent.has_value(), bytesEvent.has_value()) << line.toStdString();
        if (textEvent) {
            EXPECT_EQ(dumpJson(*textEvent), dumpJson(*bytesEvent)) << line.toStdString();
            EXPECT_EQ(*textEvent, *bytesEvent) << line.toStdString();
        } else {
            EXPECT_EQ(textFailure, bytesFailure) << line.toStdString();
        }
    }
}

}  // namespace
}  // namespace kelto
