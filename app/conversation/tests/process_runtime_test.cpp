/*
 * Runs one scripted turn and turns its recorded events into the process lines, the outcome and the
 * reply files a user would see. TurnFold carries the trace, the lines and the thinking flag from
 * event to event, because each refresh takes the previous lines as input. The turn has to run
 * first, since it fills the event list that is folded. The final lines are then compared as text
 * with a stored file, and the kept result supplies the outcome and the artifacts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/conversation/chat_reply_artifacts.h"
#include "app/conversation/process_stream_entry.h"
#include "app/conversation/runtime_permission_trace_item.h"
#include "app/conversation/runtime_trace_stream.h"
#include "app/conversation/trace_text_rules.h"
#include "app/runtime/testing/runtime_standin.h"
#include "app/ui/runtime_artifacts.h"

namespace kelto {
namespace {

using test::StandinFixture;

// The enum value is the index, so the names must stand in the enum's order and cover each of its
// values. A kind added in the middle would shift the names after it.
QString kindName(ProcessStreamEntryKind kind) {
    static const char* names[] = {"status",    "thinking", "skill",        "fileRead", "fileSearch", "directory",
                                  "fileWrite", "command",  "verification", "network",  "permission", "vision"};
    return QString::fromLatin1(names[int(kind)]);
}

// One line per process line: text | detail | command | glyph | kind | state.
QString describe(const QList<ProcessStreamEntry>& entries) {
    QString out;
    for (const auto& e : entries) {
        // Failed is tested first, so an entry that is both done and failed reads as failed.
        const QString state = e.failed ? QStringLiteral("failed")
                              : e.done ? QStringLiteral("done")
                                       : QStringLiteral("running");
        out += QStringList{e.text,           e.detail, e.command, QString::number(uint(e.icon.codePoint), 16).toUpper(),
                           kindName(e.kind), state}
                   .join(QStringLiteral(" | ")) +
               QLatin1Char('\n');
    }
    return out;
}

// What the shell does with each event of a run, as far as the process lines go.
struct TurnFold {  // NOLINT(bugprone-exception-escape): its implicit moves are Json's, which throw nothing
    // The trace holds the raw steps and the lines what is shown of them; both are replaced as a
    // whole with each update.
    QList<RuntimeTraceItem> trace;
    QList<ProcessStreamEntry> lines;
    bool thinking = false;
    bool thinkingShown = false;  // some refresh showed the thinking line
    Json result;

    void accept(const Json& line) {
        const std::string type = line.value("type", "");
        // The line is const, so indexing cannot add a missing key. The event is therefore checked
        // to exist and to be an object before it is read.
        if (type == "stream" && line.contains("event") && line["event"].is_object()) {
            const Json& event = line["event"];
            const std::string inner = event.value("type", "");
            if (inner == "reasoning.delta") {
                // Reasoning changes only this flag. Its text never enters the trace, and the
                // refresh below makes the thinking line from the flag.
                thinking = true;
            } else if (inner == "reasoning.done") {
                thinking = false;
            } else {
                // Any other stream event also ends the thinking, so the line goes away even if no
                // closing reasoning event came.
                thinking = false;
                trace = traceItemsFromRuntimeStream(trace, event);
            }
        } else if (type == "runtime_permission_observation") {
            // An observation may yield no row. The trace then stays as it is, but the lines are
            // still refreshed.
            if (auto row = runtimePermissionTraceItemFromEvent(line, trace.size())) {
                trace = upsertRuntimeTraceItem(trace, *row);
            }
        } else if (type == "result" && line.contains("result") && line["result"].is_object()) {
            result = line["result"];
        } else {
            // Unknown types end here, and so do stream and result lines without their object,
            // leaving the lines untouched.
            return;
        }
        lines = visibleProcessEntriesFor(trace, lines, thinking);
        // Once set it stays set. The final lines alone could not tell that a thinking line had
        // been there for a while.
        for (const auto& e : lines) thinkingShown = thinkingShown || e.kind == ProcessStreamEntryKind::thinking;
    }
};

TEST(ProcessRuntime, ProcessScenarioGivesTheLinesOutcomeAndReplyFiles) {
    StandinFixture f;
    const QDir root(f.records.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("docs")));
    // Both files are on disk before the result is read, because the artifacts below must report
    // that they exist.
    for (const char* name : {"docs/summary.md", "docs/notes.md"}) test::writeFile(root.filePath(name), "# x\n");

    const QString answer = f.turn(QStringLiteral("scenario:replay:process"));
    EXPECT_EQ(answer, QString::fromUtf8("摘要已写好，见 summary.md."));

    TurnFold fold;
    for (const Json& line : f.events) fold.accept(line);
    const QString expected = QString::fromUtf8(
        test::readFile(test::sourceDir() + QStringLiteral("/app/conversation/tests/data/process-lines.txt")));
    EXPECT_EQ(describe(fold.lines), expected);
    EXPECT_TRUE(fold.thinkingShown);  // while the reasoning streamed, gone after it

    ASSERT_TRUE(fold.result.is_object());
    // A missing failure code becomes an empty string, the same as a turn that reports none.
    EXPECT_EQ(runtimeTurnOutcome(QString::fromStdString(fold.result.value("state", "")), answer,
                                 QString::fromStdString(fold.result.value("failure_code", ""))),
              QStringLiteral("completed"));

    // Both written files, newest first.
    const auto artifacts = runtimeArtifactsFromResult(fold.result, root.path());
    ASSERT_EQ(artifacts.size(), 2);
    EXPECT_EQ(artifacts[0].displayPath, QStringLiteral("docs/notes.md"));
    EXPECT_EQ(artifacts[1].displayPath, QStringLiteral("docs/summary.md"));
    EXPECT_TRUE(artifacts[0].exists && artifacts[1].exists);

    // The reply names one of them: only that one is offered.
    RuntimeUiState state;
    state.workspaceRoot = root.path();
    state.status = QStringLiteral("completed");
    state.artifacts = artifacts;
    // The same folder goes into the state and, below, into the reply, so the two agree on which
    // run the reply belongs to.
    state.artifactDir = QString::fromStdString(fold.result.value("artifactDir", ""));
    ChatMessage ask;
    ask.author = QString::fromUtf8("你");
    ask.kind = ChatMessageKind::user;
    ask.text = QString::fromUtf8("整理一下报告");
    ChatMessage reply;
    reply.author = QStringLiteral("Kelto");
    reply.kind = ChatMessageKind::assistant;
    reply.text = answer;
    reply.artifactDir = state.artifactDir;
    // The reply says just "summary.md" while the artifact is "docs/summary.md", so the bare file
    // name is enough for a match. Of the two artifacts, docs/notes.md is left out.
    const auto offered = chatArtifactsForCompletedReply({ask, reply}, false, state);
    ASSERT_TRUE(offered.has_value());
    ASSERT_EQ(offered->size(), 1);
    EXPECT_EQ(offered->first().displayPath, QStringLiteral("docs/summary.md"));
}

}  // namespace
}  // namespace kelto
