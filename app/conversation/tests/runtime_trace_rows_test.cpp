/*
 * Checks an incremental trace model against a pure function that folds the same events into a
 * list. Random events go through both, and after each one the rows must be equal and the reported
 * changes must match the difference between the old and new lists. A second test starts from a
 * long list with a repeated id, where looking up rows by id is most likely to go wrong. The model
 * has to adopt a list before it applies events to it.
 */
#include <gtest/gtest.h>

#include <QSet>

#include <random>
#include <string>
#include <vector>

#include "app/conversation/runtime_trace_rows.h"
#include "app/conversation/runtime_trace_stream.h"
#include "engine/json.h"

namespace kelto {
namespace {

// As a set this drops order and repeats, so it shows which ids exist but not how often.
QSet<QString> idsOf(const QList<RuntimeTraceItem>& rows) {
    QSet<QString> ids;
    for (const auto& r : rows) ids.insert(r.id);
    return ids;
}

// Returns the first row with the id, or null. The pointer refers into the given list, so that list
// must outlive it and stay unchanged while it is used.
const RuntimeTraceItem* rowOf(const QList<RuntimeTraceItem>& rows, const QString& id) {
    for (const auto& r : rows) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// Events of every kind the fold knows (and some it does not), with ids from
// a small pool so rows are found again, or from a large one so the trace
// passes its row cap.
Json randomEvent(std::mt19937& random, int idPool) {
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // Leaves the key out about half the time. As several value lists also contain blank texts,
    // both a missing and an empty field get tested.
    auto maybe = [&](Json& event, const char* key, const std::vector<std::string>& from) {
        if (random() % 2) event[key] = pick(from);
    };
    // The same id is offered to several fields below, so different kinds of event can refer to the
    // same row.
    const std::string id = std::to_string(random() % idPool);
    Json event = Json::object();
    event["type"] = pick({"safety_review", "role_started", "role_message", "message.delta", "message.done", "progress",
                          "step_started", "step_result", "tool_call.ready", "tool.execution.started",
                          "tool.execution.done", "other"});
    maybe(event, "role", {"planner", "SingleAgent", id});
    maybe(event, "phase", {"PLAN", "DONE", id});
    maybe(event, "summary", {"概要", "  ", "summary " + id});
    maybe(event, "message", {"消息", "", "message " + id});
    maybe(event, "action", {"read", "write", "a" + id});
    maybe(event, "target", {"x.txt", "dir/y.md", "t" + id});
    maybe(event, "status", {"success", "ok", "failed", "blocked", "warning", ""});
    maybe(event, "step_id", {id, ""});
    maybe(event, "id", {id, ""});
    maybe(event, "name", {"run_shell", "search_text", "read_file", ""});
    maybe(event, "text", {"答案", " ", "text " + id});
    maybe(event, "action_hash", {id, ""});
    maybe(event, "stdout_preview", {"out", ""});
    if (random() % 2) event["arguments"] = Json{{"path", "src/a/b.cpp"}, {"query", "needle"}, {"command", "ls"}};
    if (random() % 3 == 0) {
        Json display = Json::object();
        maybe(display, "title", {"标题", ""});
        maybe(display, "detail", {"细节", " "});
        maybe(display, "operation", {"op", ""});
        event["display"] = display;
    }
    if (random() % 4 == 0) event["observation"] = Json{{"output", "done " + id}};
    return event;
}

// The model holds the same rows as the pure fold after every event, whether
// it keeps its own list or is handed the trace anew, and names exactly the
// rows that came, went or were written.
TEST(RuntimeTraceRows, FoldsAsThePureFormAndNamesWhatChanged) {
    // The seed is fixed, so a failure comes back at the same step in the next run.
    std::mt19937 random(19);
    // With 6 ids most events meet a row that already exists. With 400 many new rows arrive, so old
    // ones are dropped as well.
    for (const int idPool : {6, 40, 400}) {
        SCOPED_TRACE(idPool);
        QList<RuntimeTraceItem> pure;
        RuntimeTraceRows model;
        for (int step = 0; step < 3'000; ++step) {
            const Json event = randomEvent(random, idPool);
            // Now and then the trace is set by someone else.
            if (random() % 50 == 0) {
                pure = upsertRuntimeTraceItem(pure, RuntimeTraceItem{QStringLiteral("permission-x"),
                                                                     QStringLiteral("permission"),
                                                                     QStringLiteral("权限请求"),
                                                                     QStringLiteral("a → b"),
                                                                     QStringLiteral("waiting"),
                                                                     {},
                                                                     {},
                                                                     {}});
                QList<RuntimeTraceItem> handed = pure;
                // A copied QList shares its storage with the original. Detaching gives equal rows
                // in a different buffer, so the model cannot rely on recognising its own list.
                handed.detach();
                model.adopt(handed);
            } else {
                // Handing the model its own rows must change nothing and must not upset what it
                // remembers about them.
                model.adopt(model.rows());
            }
            // Keeps the rows from before the event as the basis for the differences below. The
            // copy is cheap because storage is shared until one side changes.
            const QList<RuntimeTraceItem> before = pure;
            pure = traceItemsFromRuntimeStream(pure, event);
            RuntimeTraceChanges changes;
            const bool written = model.apply(event, &changes);
            ASSERT_EQ(model.rows(), pure) << step << " " << dumpJson(event);
            if (!written) {
                // Checked in one direction: false promises that nothing changed, but true does not
                // promise that a row now differs.
                ASSERT_EQ(pure, before) << dumpJson(event);
                ASSERT_TRUE(changes.isEmpty());
            }
            const QSet<QString> old = idsOf(before);
            const QSet<QString> now = idsOf(pure);
            ASSERT_EQ(QSet<QString>(changes.added.begin(), changes.added.end()), now - old) << dumpJson(event);
            ASSERT_EQ(QSet<QString>(changes.removed.begin(), changes.removed.end()), old - now) << dumpJson(event);
            // An id listed as updated must exist both before and after, so a row that was added or
            // removed may not appear here too.
            for (const QString& id : changes.updated)
                ASSERT_TRUE(old.contains(id) && now.contains(id)) << id.toStdString();
            for (const QString& id : now& old) {
                // The other direction: a surviving row whose content differs has to be listed. A
                // listed row may still be equal, since it can be rewritten with the same values.
                if (*rowOf(before, id) != *rowOf(pure, id)) {
                    ASSERT_TRUE(changes.updated.contains(id)) << id.toStdString() << " " << dumpJson(event);
                }
            }
        }
    }
}

// A trace taken over may be past the cap or repeat an id: the first row of an
// id is the one found, and the next one is found once the first is dropped.
TEST(RuntimeTraceRows, ATraceTakenOverKeepsThePureRules) {
    QList<RuntimeTraceItem> handed;
    for (int i = 0; i < 85; ++i) {
        // Rows 3 and 40 share an id. A lookup must find row 3 first, and move on to row 40 once
        // row 3 has dropped off the front.
        const QString id = i == 3 || i == 40 ? QStringLiteral("tool-dup") : QStringLiteral("row-%1").arg(i);
        handed.append(RuntimeTraceItem{id,
                                       QStringLiteral("workspace"),
                                       QStringLiteral("t"),
                                       QString::number(i),
                                       QStringLiteral("running"),
                                       {},
                                       {},
                                       QStringLiteral("op")});
    }
    // The order matters: the same tool id is finished twice with another event in between, so the
    // second lookup runs on a changed list. The last event has no id and instead carries the title
    // "t" and the detail "50" of row-50.
    const std::vector<Json> events{
        parseJson(std::string_view(R"({"type":"tool.execution.done","id":"dup","status":"ok"})")),
        parseJson(std::string_view(R"({"type":"progress","phase":"A"})")),
        parseJson(std::string_view(R"({"type":"tool.execution.done","id":"dup","status":"failed"})")),
        parseJson(std::string_view(R"({"type":"step_result","action":"t","target":"50","status":"ok"})")),
    };
    QList<RuntimeTraceItem> pure = handed;
    RuntimeTraceRows model;
    // Adopted once and not again between events, so whatever the model keeps for finding rows has
    // to stay correct as rows are added and dropped.
    model.adopt(handed);
    for (const Json& event : events) {
        pure = traceItemsFromRuntimeStream(pure, event);
        model.apply(event);
        ASSERT_EQ(model.rows(), pure) << dumpJson(event);
    }
}

}  // namespace
}  // namespace kelto
