/*
 * Builds repeatable input for tests of execution entries and of the widgets that draw them.
 * `reads` and `shell` both go through `action`, and `entry` stamps the same fixed start time, so
 * two runs of a test see equal entries. `timelineOf` writes its entries into a JSON document and
 * hands that to the decoder, so a test gets a timeline that has passed through storage form.
 * `Language` changes a setting shared by the whole program, so it must live as long as the widgets
 * whose texts are checked.
 */
#pragma once

// Entries, timelines and the interface language for the timeline's tests.

#include <QList>
#include <QString>

#include <optional>

#include "app/runtime/execution_timeline.h"
#include "app/ui/string_table.h"
#include "engine/json.h"

namespace kelto::test {

inline QString u8(const char* text) { return QString::fromUtf8(text); }

// Sets the interface language for a scope.
class Language {
public:
    // Reads the old language in the initialiser, before the body replaces it, so nested scopes
    // unwind to what each one found.
    explicit Language(bool english) : m_old(S::uiLanguage()) {
        S::setUiLanguage(english ? QStringLiteral("English") : QString::fromUtf8("简体中文"));
    }
    ~Language() { S::setUiLanguage(m_old); }
    // A copy would put the old language back a second time, at the end of its own scope.
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

private:
    QString m_old;
};

inline ExecutionEntry entry(const QString& id, const char* kind, const QString& title, const char* status,
                            const QString& detail = {}) {
    ExecutionEntry::Options options;
    options.at = 1'700'000'000'000;
    return ExecutionEntry(id, QString::fromUtf8(kind), title, QString::fromUtf8(status), detail, options);
}

// An action of `operation` with the given evidence.
inline ExecutionEntry action(const QString& id, const char* operation, const char* status, const QString& target = {},
                             Json evidence = Json::object(), const QString& title = {}) {
    ExecutionEntry::Options options;
    options.operation = QString::fromUtf8(operation);
    options.target = target;
    options.evidence = std::move(evidence);
    options.at = 1'700'000'000'000;
    return ExecutionEntry(id, QStringLiteral("action"), title.isEmpty() ? u8("读取文件") : title,
                          QString::fromUtf8(status), {}, options);
}

// `count` reads of "/p/f<i>.md" with ids "r<i>".
inline QList<ExecutionEntry> reads(int count, const char* status = "completed") {
    QList<ExecutionEntry> out;
    for (int i = 0; i < count; ++i)
        out << action(QStringLiteral("r%1").arg(i), "read_text", status, QStringLiteral("/p/f%1.md").arg(i));
    return out;
}

inline ExecutionEntry shell(const QString& id, const QString& command, const char* status, Json more = Json::object()) {
    Json evidence = std::move(more);
    // Creates "params" when `more` has none and leaves the other keys, such as "progress" or
    // "result", beside it. A command already in `more` is overwritten.
    evidence["params"]["command"] = qStringToJson(command);
    return action(id, "run_shell", status, {}, std::move(evidence), u8("运行命令"));
}

// A stored timeline of `entries` that ran `elapsedMs` and ended with
// `endStatus` (empty: still running).
inline ExecutionTimeline timelineOf(const QList<ExecutionEntry>& entries, const char* endStatus, qint64 elapsedMs,
                                    const QString& endReason = {}, const QString& usage = {}) {
    const qint64 start = 1'700'000'000'000;
    // An empty status makes "ended" false and "endedAt" null, yet `elapsedMs` still counts: it
    // fixes the instant passed to the decoder below.
    const bool ended = *endStatus != '\0';
    Json root = Json::object();
    root["version"] = 1;
    root["runId"] = "run-1";
    root["startedAt"] = start;
    root["endedAt"] = ended ? Json(start + elapsedMs) : Json(nullptr);
    root["endStatus"] = endStatus;
    root["endReason"] = qStringToJson(endReason);
    root["usageSummary"] = qStringToJson(usage);
    root["ended"] = ended;
    root["requestTimings"] = Json::object();
    root["requestTimingClock"] = "controller_run";
    root["entries"] = Json::array();
    for (const auto& e : entries) root["entries"].push_back(e.toJson());
    auto timeline = ExecutionTimeline::decode(dumpJsonString(root), false, start + elapsedMs);
    return *timeline;
}

}  // namespace kelto::test
