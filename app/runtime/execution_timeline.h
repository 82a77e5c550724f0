#pragma once

// The user-visible record of one run: request phases, narration, tool steps,
// requests, the task plan, notices and the end. Built from runtime events,
// stored as the text of a pipeline message. Lives on the interface thread.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/json.h"

namespace kelto {

class TimelineEventMembers;  // the members of one event the fold reads

// Texts read again and again (executor ids, roles, kinds, statuses): the
// same UTF-8 bytes give the same shared QString, converted once.
class RecentTexts {
public:
    QString text(const std::string& bytes) {
        for (const auto& recent : m_slots) {
            if (recent.bytes == bytes && !recent.text.isNull()) return recent.text;
        }
        Slot& slot = m_slots[m_next];
        m_next = (m_next + 1) % m_slots.size();
        slot.bytes = bytes;
        slot.text = jsonToQString(bytes);
        return slot.text;
    }

private:
    struct Slot {
        std::string bytes;
        QString text;
    };
    std::array<Slot, 8> m_slots;
    std::size_t m_next = 0;
};

// The optional fields of a new entry.
struct ExecutionEntryOptions {
    QString operation;
    QString target;
    QString parent;
    Json evidence = Json::object();
    std::optional<qint64> at;  // the current time when absent
    std::optional<qint64> elapsedMs;
};

struct ExecutionEntry {
    using Options = ExecutionEntryOptions;

    QString id;
    QString kind;
    QString title;
    QString status;
    QString detail;
    QString operation;
    QString target;
    QString parent;
    Json evidence = Json::object();
    qint64 at = 0;
    std::optional<qint64> elapsedMs;

    ExecutionEntry() = default;
    ExecutionEntry(QString id, QString kind, QString title, QString status, QString detail, Options options = {});

    bool active() const;     // running, waiting or stopping
    bool attention() const;  // needs the user's eye

    Json toJson() const;
    // None when "id", "kind" or "title" is not text; `nowMs` stands in for a missing "at".
    static std::optional<ExecutionEntry> fromJson(const Json& object, qint64 nowMs);
    // The same, taking the evidence over from `object`.
    static std::optional<ExecutionEntry> fromJson(Json&& object, qint64 nowMs);

    friend bool operator==(const ExecutionEntry&, const ExecutionEntry&) = default;
};

// What one accepted event changed, so a view can re-lay out only those rows.
struct ExecutionTimelineChanges {
    QStringList added;            // new entries, in the order they were appended
    QStringList updated;          // entries that were there before and were written
    QStringList removed;          // entries taken out
    bool requestTimings = false;  // a stage's time or the timing clock was taken

    bool isEmpty() const { return added.isEmpty() && updated.isEmpty() && removed.isEmpty() && !requestTimings; }
    friend bool operator==(const ExecutionTimelineChanges&, const ExecutionTimelineChanges&) = default;
};

class ExecutionTimeline {
public:
    using Entries = std::list<ExecutionEntry>;

    explicit ExecutionTimeline(QString runId, std::optional<qint64> startedAt = std::nullopt);
    ExecutionTimeline(const ExecutionTimeline& other);
    ExecutionTimeline& operator=(const ExecutionTimeline& other);
    ExecutionTimeline(ExecutionTimeline&&) noexcept = default;
    ExecutionTimeline& operator=(ExecutionTimeline&&) noexcept = default;

    const QString& runId() const { return m_runId; }
    qint64 startedAt() const { return m_startedAt; }
    std::optional<qint64> endedAt() const { return m_endedAt; }
    const QString& endStatus() const { return m_endStatus; }
    const QString& endReason() const { return m_endReason; }
    const QString& usageSummary() const { return m_usageSummary; }
    bool ended() const { return m_ended; }
    const Entries& entries() const { return m_entries; }
    const ExecutionEntry* entry(const QString& id) const;
    // Stage → elapsed ms, in the order the stages were first reported.
    const std::vector<std::pair<QString, qint64>>& requestTimings() const { return m_requestTimings; }
    const QString& requestTimingClock() const { return m_requestTimingClock; }
    qint64 elapsedMs() const;

    // Folds one runtime event in; true when the timeline changed. Ignored
    // events (malformed, duplicate, stale, unknown) change nothing. With
    // `changes`, it is set to the entries the event changed.
    bool accept(const Json& event, ExecutionTimelineChanges* changes = nullptr);
    void stopping();
    // The first end wins.
    void finish(const QString& status, const QString& reason = {}, const QString& usageSummary = {});

    QString encode() const;
    // None for text that is not a version-1 timeline. `nowMs` is the time to
    // use for missing stamps and for the recovery end; pure otherwise.
    static std::optional<ExecutionTimeline> decode(const QString& text, bool recover = false);
    static std::optional<ExecutionTimeline> decode(const QString& text, bool recover, qint64 nowMs);

private:
    struct Put {
        std::optional<QString> detail;
        std::optional<qint64> elapsedMs;
        std::optional<Json> evidence;
        QString operation;
        QString parent;
        QString target;
        // The entry under the id, for a caller that has looked it up.
        bool lookedUp = false;
        ExecutionEntry* entry = nullptr;
    };

    // The upsert every rule writes through; it keeps what it is given.
    ExecutionEntry& put(qint64 now, QString id, QString kind, QString title, QString status, Put args);
    ExecutionEntry& put(qint64 now, QString id, QString kind, QString title, QString status);
    ExecutionEntry* find(const QString& id);
    void append(ExecutionEntry entry);
    void remove(const QString& id);
    void track(ExecutionEntry& entry);
    void setStatus(ExecutionEntry& entry, const QString& status);
    void addActiveStatus(ExecutionEntry* entry);
    void removeActiveStatus(ExecutionEntry* entry);
    void noteUpdated(const QString& id);
    void settleStatus(qint64 now);
    void rebuildIndexes();
    QString newId(const QString& prefix);
    void finishAt(qint64 now, const QString& status, const QString& reason, const QString& usageSummary);

    bool acceptAt(qint64 now, const Json& event);
    bool acceptTaskPlan(qint64 now, const TimelineEventMembers& ev);
    bool acceptProgress(qint64 now, const TimelineEventMembers& ev, const Json& display, const QString& owner,
                        const QString& narration);
    bool acceptAction(qint64 now, std::string_view type, const TimelineEventMembers& ev, const QString& owner);

    QString m_runId;
    qint64 m_startedAt = 0;
    std::optional<qint64> m_endedAt;
    QString m_endStatus;
    QString m_endReason;
    QString m_usageSummary;
    Entries m_entries;
    std::vector<std::pair<QString, qint64>> m_requestTimings;
    QString m_requestTimingClock = QStringLiteral("controller_run");
    bool m_ended = false;

    // Working state, not stored.
    QHash<QString, Entries::iterator> m_index;
    // Status rows still running: every new one settles those before it, so
    // there are seldom more than one.
    std::vector<ExecutionEntry*> m_activeStatus;
    QSet<ExecutionEntry*> m_openRequests;            // request rows still waiting
    QHash<QString, QString> m_streams;               // stream key → current stream id
    std::unordered_set<std::string> m_seenEventIds;  // text forms, in UTF-8
    qint64 m_idCounter = 0;
    ExecutionTimelineChanges* m_changes = nullptr;  // while `accept` reports

    RecentTexts m_recentTexts;  // executor ids, roles, tool names
    QString recentText(const Json* value);
};

}  // namespace kelto
