/*
 * Keeps one run's list of entries, closes them when the run stops or ends, and turns the whole
 * into JSON text and back. Event handling writes rows through put, which updates the entry under
 * an id or appends a new one. The id index, the active status rows and the open requests hold
 * iterators or pointers into list nodes, so append, remove and track must keep them in step with
 * every status change. decode rebuilds a timeline row by row through append and can then close an
 * unfinished run with the same finishAt that a live run uses.
 */
#include "app/runtime/execution_timeline.h"

#include <algorithm>
#include <charconv>

#include "engine/clock.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

qint64 nowMillis() { return Clock::current().epochMillis(); }

// UTF-16 words compare by length first: no conversion, no strlen.
bool isOneOf(QStringView s, std::initializer_list<QStringView> words) {
    return std::find(words.begin(), words.end(), s) != words.end();
}

// Empties a value's containers from the leaves up before it goes: Json's
// own destructor moves every nested value through a heap-allocated stack.
// Stored values nest at most as deep as parsing allows.
void releaseNested(Json& value) {
    // For {"a":{"b":[1]}} the list is emptied first, then the object under "a", then the outer
    // one. Text and numbers are left as they are for the caller to overwrite.
    if (value.is_object()) {
        auto& members = value.get_ref<Json::object_t&>();
        for (auto& member : members) releaseNested(member.second);
        members.clear();
    } else if (value.is_array()) {
        auto& items = value.get_ref<Json::array_t&>();
        for (auto& item : items) releaseNested(item);
        items.clear();
    }
}

Json optionalInt(const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); }

QString textOr(const Json& object, const char* key, const QString& fallback) {
    return jsonread::optString(object, key).value_or(fallback);
}

// The numeric tail of a generated id ("call-12" → 12), when short enough to be one.
std::optional<qint64> numericSuffix(const QString& id) {
    // For "call-12" start walks from 7 back to 5, two digits are found and the character before
    // them is '-', which gives 12. "call12" and "12" give none. The start == 0 test has to come
    // before id.at(start - 1), and the limit of 15 digits keeps toLongLong within range.
    qsizetype start = id.size();
    while (start > 0 && id.at(start - 1) >= QLatin1Char('0') && id.at(start - 1) <= QLatin1Char('9')) --start;
    const qsizetype digits = id.size() - start;
    if (digits == 0 || digits > 15 || start == 0 || id.at(start - 1) != QLatin1Char('-')) return std::nullopt;
    return QStringView(id).sliced(start).toLongLong();
}

// Words an entry repeats from row to row, shared while a timeline is read.
struct StoredWords {
    // Two caches, because each RecentTexts has only 8 slots that are overwritten in turn: a
    // stretch of new owner ids cannot push out the few kinds and statuses.
    RecentTexts kinds;   // kinds and statuses
    RecentTexts owners;  // operations and parents
};

// One pass over the members (a stored entry has a dozen), taking the
// evidence over; the first member of a name wins, as a lookup finds it.
std::optional<ExecutionEntry> entryFromJson(Json& object, qint64 nowMs, StoredWords* words) {
    if (!object.is_object()) return std::nullopt;
    // These values index both kNames and fields, so the enum and the name list must stay in the
    // same order. The order toJson writes in only decides how often the first guess below hits.
    enum Field { kId, kKind, kTitle, kStatus, kDetail, kOperation, kTarget, kParent, kEvidence, kAt, kElapsed, kCount };
    static constexpr std::array<std::string_view, kCount> kNames = {
        "id", "kind", "title", "status", "detail", "operation", "target", "parent", "evidence", "at", "elapsedMs"};
    std::array<Json*, kCount> fields{};
    std::size_t n = 0;
    for (auto& [name, value] : object.get_ref<Json::object_t&>()) {
        // Stored entries keep this order: try the member's own place first.
        std::size_t f = n < kCount && name == kNames[n] ? n : std::size_t(kCount);
        // Runs only when the guess failed. A name that matches nothing leaves f at kCount and is
        // skipped but still advances n, so one extra member at the front sends the members after
        // it through this scan.
        for (std::size_t k = 0; f == kCount && k < kCount; ++k) {
            if (name == kNames[k]) f = k;
        }
        if (f != kCount && !fields[f]) fields[f] = &value;
        ++n;
    }
    const auto text = [&](Field f, RecentTexts* recent) -> std::optional<QString> {
        const Json* v = fields[f];
        if (!v || !v->is_string()) return std::nullopt;
        const auto& bytes = v->get_ref<const std::string&>();
        return recent ? recent->text(bytes) : jsonToQString(bytes);
    };
    const auto id = text(kId, nullptr);
    const auto kind = text(kKind, words ? &words->kinds : nullptr);
    const auto title = text(kTitle, nullptr);
    // An empty text still counts as text and passes. A rejected entry makes decode reject the
    // whole timeline, whereas the remaining members have fallbacks: empty text, "unknown" for the
    // status, and nowMs for the time.
    if (!id || !kind || !title) return std::nullopt;
    ExecutionEntry::Options options;
    options.operation = text(kOperation, words ? &words->owners : nullptr).value_or(QString());
    options.target = text(kTarget, nullptr).value_or(QString());
    options.parent = text(kParent, words ? &words->owners : nullptr).value_or(QString());
    if (fields[kEvidence] && fields[kEvidence]->is_object()) options.evidence = std::move(*fields[kEvidence]);
    const auto integer = [&](Field f) { return fields[f] ? jsonread::asInt(*fields[f]) : std::nullopt; };
    options.at = integer(kAt).value_or(nowMs);
    options.elapsedMs = integer(kElapsed);
    return ExecutionEntry(*id, *kind, *title,
                          text(kStatus, words ? &words->kinds : nullptr).value_or(QStringLiteral("unknown")),
                          text(kDetail, nullptr).value_or(QString()), std::move(options));
}

}  // namespace

// Evidence that is not an object becomes an empty one, so put and finishAt can look up members by
// key without checking its type first.
ExecutionEntry::ExecutionEntry(QString id_, QString kind_, QString title_, QString status_, QString detail_,
                               Options options)
    : id(std::move(id_)),
      kind(std::move(kind_)),
      title(std::move(title_)),
      status(std::move(status_)),
      detail(std::move(detail_)),
      operation(std::move(options.operation)),
      target(std::move(options.target)),
      parent(std::move(options.parent)),
      evidence(options.evidence.is_object() ? std::move(options.evidence) : Json::object()),
      at(options.at ? *options.at : nowMillis()),
      elapsedMs(options.elapsedMs) {}

bool ExecutionEntry::active() const { return isOneOf(status, {u"running", u"waiting", u"stopping"}); }

// A row can be both active and in need of attention: "waiting" and "stopping" are in both lists,
// "running" is only active, and "completed" and "paused" are in neither.
bool ExecutionEntry::attention() const {
    return isOneOf(status, {u"failed", u"timed_out", u"partial", u"denied", u"unknown", u"waiting", u"stopping"});
}

Json ExecutionEntry::toJson() const {
    Json out = Json::object();
    out["id"] = qStringToJson(id);
    out["kind"] = qStringToJson(kind);
    out["title"] = qStringToJson(title);
    out["status"] = qStringToJson(status);
    out["detail"] = qStringToJson(detail);
    out["operation"] = qStringToJson(operation);
    out["target"] = qStringToJson(target);
    out["parent"] = qStringToJson(parent);
    out["evidence"] = evidence;
    out["at"] = at;
    out["elapsedMs"] = optionalInt(elapsedMs);
    return out;
}

std::optional<ExecutionEntry> ExecutionEntry::fromJson(const Json& object, qint64 nowMs) {
    // entryFromJson moves the evidence out of what it reads, so a const object has to be copied
    // whole first. Callers that are done with theirs should use the rvalue overload.
    Json copy = object;
    return fromJson(std::move(copy), nowMs);
}

std::optional<ExecutionEntry> ExecutionEntry::fromJson(Json&& object, qint64 nowMs) {
    return entryFromJson(object, nowMs, nullptr);
}

ExecutionTimeline::ExecutionTimeline(QString runId, std::optional<qint64> startedAt)
    : m_runId(std::move(runId)), m_startedAt(startedAt ? *startedAt : nowMillis()) {}

// Copied iterators and pointers would still lead into the other timeline's list, so the three
// lookups are left out here and rebuilt from the copied entries. m_changes stays null, which keeps
// the copy from reporting into a change set that belongs to the source.
ExecutionTimeline::ExecutionTimeline(const ExecutionTimeline& other)
    : m_runId(other.m_runId),
      m_startedAt(other.m_startedAt),
      m_endedAt(other.m_endedAt),
      m_endStatus(other.m_endStatus),
      m_endReason(other.m_endReason),
      m_usageSummary(other.m_usageSummary),
      m_entries(other.m_entries),
      m_requestTimings(other.m_requestTimings),
      m_requestTimingClock(other.m_requestTimingClock),
      m_ended(other.m_ended),
      m_streams(other.m_streams),
      m_seenEventIds(other.m_seenEventIds),
      m_idCounter(other.m_idCounter) {
    rebuildIndexes();
}

ExecutionTimeline& ExecutionTimeline::operator=(const ExecutionTimeline& other) {
    if (this != &other) {
        // The copy is made in full before anything here is replaced. Moving it in hands over the
        // list's nodes, so the iterators and pointers that the copy has just built stay valid.
        ExecutionTimeline copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The pointer stays good while other rows come and go, since a list never moves its nodes. It ends
// with the removal of this row or with the timeline itself.
const ExecutionEntry* ExecutionTimeline::entry(const QString& id) const {
    auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &**it;
}

ExecutionEntry* ExecutionTimeline::find(const QString& id) {
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &**it;
}

// Has to follow a status change unless the caller mends the two collections itself, as
// settleStatus and finishAt do. The open requests matter to the fold: one response event closes
// every request gathered here.
void ExecutionTimeline::track(ExecutionEntry& e) {
    const bool active = e.active();
    if (e.kind == u"status") {
        if (active)
            addActiveStatus(&e);
        else
            removeActiveStatus(&e);
    } else if (e.kind == u"request") {
        if (active)
            m_openRequests.insert(&e);
        else
            m_openRequests.remove(&e);
    }
}

void ExecutionTimeline::addActiveStatus(ExecutionEntry* e) {
    // put tracks a row on each update, so a running row written twice arrives here twice. Without
    // the search it would be listed twice, and removeActiveStatus takes out only one.
    if (std::find(m_activeStatus.begin(), m_activeStatus.end(), e) == m_activeStatus.end()) m_activeStatus.push_back(e);
}

void ExecutionTimeline::removeActiveStatus(ExecutionEntry* e) {
    auto it = std::find(m_activeStatus.begin(), m_activeStatus.end(), e);
    if (it != m_activeStatus.end()) m_activeStatus.erase(it);
}

void ExecutionTimeline::setStatus(ExecutionEntry& e, const QString& status) {
    e.status = status;
    track(e);
    noteUpdated(e.id);
}

void ExecutionTimeline::noteUpdated(const QString& id) {
    // A row added during the same event stays under added only, and one written several times is
    // listed once. Outside of accept m_changes is null and nothing is recorded.
    if (m_changes && !m_changes->added.contains(id) && !m_changes->updated.contains(id)) m_changes->updated << id;
}

// The entry is moved into the list before it is indexed, because the iterator and the pointer
// given to track must refer to the stored node and not to the parameter.
void ExecutionTimeline::append(ExecutionEntry entry) {
    m_entries.push_back(std::move(entry));
    auto it = std::prev(m_entries.end());
    m_index.insert(it->id, it);
    track(*it);
    if (m_changes) m_changes->added << it->id;
}

void ExecutionTimeline::remove(const QString& id) {
    auto it = m_index.find(id);
    if (it == m_index.end()) return;
    auto node = *it;
    // An entry added and removed within one event cancels out and is not reported at all. One that
    // existed before moves from updated, if it is there, to removed.
    if (m_changes) {
        const bool isNew = m_changes->added.removeOne(id);
        m_changes->updated.removeOne(id);
        if (!isNew) m_changes->removed << id;
    }
    // Both pointers must go before the node is erased, or settleStatus and the fold's request
    // handling would later follow them into freed memory.
    removeActiveStatus(&*node);
    m_openRequests.remove(&*node);
    m_index.erase(it);
    m_entries.erase(node);
}

void ExecutionTimeline::rebuildIndexes() {
    m_index.clear();
    m_activeStatus.clear();
    m_openRequests.clear();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        m_index.insert(it->id, it);  // a later repeated id wins
        track(*it);
    }
}

QString ExecutionTimeline::newId(const QString& prefix) {
    // One allocation and no formatting: ids are made for most events.
    char digits[24];
    // The counter is shared by all prefixes and incremented first: at 11, the prefix "call" yields
    // "call-12". 24 characters hold any 64-bit number with its sign, so the conversion cannot run
    // out of room and error needs no check.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, ++m_idCounter);
    const qsizetype count = end - digits;
    QString id(prefix.size() + 1 + count, Qt::Uninitialized);
    QChar* out = id.data();
    std::copy(prefix.begin(), prefix.end(), out);
    out += prefix.size();
    *out++ = QLatin1Char('-');
    for (qsizetype i = 0; i < count; ++i) *out++ = QLatin1Char(digits[i]);
    return id;
}

ExecutionEntry& ExecutionTimeline::put(qint64 now, QString id, QString kind, QString title, QString status) {
    return put(now, std::move(id), std::move(kind), std::move(title), std::move(status), Put());
}

// On an existing entry the kind, the parent and the start time keep their first values. Title and
// status are replaced, an empty operation or target and an absent detail or elapsed time leave the
// old ones, and evidence is merged by key.
ExecutionEntry& ExecutionTimeline::put(qint64 now, QString id, QString kind, QString title, QString status, Put args) {
    const bool revives = isOneOf(status, {u"running", u"waiting"});
    if (ExecutionEntry* e = args.lookedUp ? args.entry : find(id)) {
        if (!e->active() && revives) return *e;  // a finished entry stays finished
        // Read before the status is overwritten below. Only the step from "waiting" to "running"
        // counts, so a row that was created running gets no execution_started_at from here.
        const bool starts = e->status == u"waiting" && status == u"running";
        e->title = std::move(title);
        e->status = std::move(status);
        if (args.detail) e->detail = std::move(*args.detail);
        if (!args.operation.isEmpty()) e->operation = std::move(args.operation);
        if (!args.target.isEmpty()) e->target = std::move(args.target);
        if (args.evidence && args.evidence->is_object()) {
            if (e->evidence.empty()) {
                e->evidence = std::move(*args.evidence);  // the same members in the same order
            } else {
                auto& given = args.evidence->get_ref<Json::object_t&>();
                // Each given key replaces its whole value, and keys not given survive:
                // {"params":1,"progress":2} merged with {"progress":3} gives
                // {"params":1,"progress":3}.
                for (auto& [key, value] : given) {
                    Json& slot = e->evidence[key];
                    releaseNested(slot);
                    slot = std::move(value);
                }
                given.clear();  // the moved-from members go without a second walk
            }
        }
        if (starts) {
            auto it = e->evidence.find("execution_started_at");
            if (it == e->evidence.end() || it->is_null()) e->evidence["execution_started_at"] = now;
        }
        if (args.elapsedMs) e->elapsedMs = args.elapsedMs;
        track(*e);
        noteUpdated(e->id);
        return *e;
    }
    // Given in full, so no empty evidence is made only to be replaced; the
    // entry makes one for a value that is not an object.
    const bool hasEvidence = args.evidence && args.evidence->is_object();
    // Filled by position. Operation, target and parent share one type, so reordering them in
    // ExecutionEntryOptions would still compile and silently swap their values.
    ExecutionEntry::Options options{std::move(args.operation),
                                    std::move(args.target),
                                    std::move(args.parent),
                                    hasEvidence ? std::move(*args.evidence) : Json(),
                                    now,
                                    args.elapsedMs};
    append(ExecutionEntry(std::move(id), std::move(kind), std::move(title), std::move(status),
                          std::move(args.detail).value_or(QString()), std::move(options)));
    return m_entries.back();
}

void ExecutionTimeline::settleStatus(qint64 now) {
    if (m_activeStatus.empty()) return;
    // Writes the status directly instead of calling setStatus, whose track would erase from
    // m_activeStatus while this loop walks it. The vector is cleared once afterwards.
    for (ExecutionEntry* e : m_activeStatus) {
        e->status = QStringLiteral("completed");
        e->elapsedMs = now - e->at;
        noteUpdated(e->id);
    }
    m_activeStatus.clear();
}

void ExecutionTimeline::stopping() {
    const qint64 now = nowMillis();
    // setStatus changes the lookups but never the list, so walking m_entries here is fine. The
    // fixed id "stop" means that a second call updates the same row instead of adding another.
    for (auto& e : m_entries) {
        if (e.active()) setStatus(e, QStringLiteral("stopping"));
    }
    put(now, QStringLiteral("stop"), QStringLiteral("status"), QStringLiteral("正在停止，等待执行器退出"),
        QStringLiteral("stopping"));
}

void ExecutionTimeline::finish(const QString& status, const QString& reason, const QString& usageSummary) {
    finishAt(nowMillis(), status, reason, usageSummary);
}

void ExecutionTimeline::finishAt(qint64 now, const QString& status, const QString& reason,
                                 const QString& usageSummary) {
    // Nothing below runs twice, so a later end cannot overwrite the first status, reason or time.
    if (m_ended) return;
    const bool waiting = status == QLatin1String("waiting");
    m_endReason = reason;
    if (ExecutionEntry* plan = find(QStringLiteral("task-plan"))) {
        auto steps = plan->evidence.find("steps");
        if (steps != plan->evidence.end() && steps->is_array()) {
            Json updated = Json::array();
            for (const auto& step : *steps) {
                Json copy = step;
                if (copy.is_object() && jsonread::string(copy, "status") == QLatin1String("in_progress")) {
                    // A step in progress becomes "blocked" when the run waits for the user and
                    // "paused" for any other end, including a completed one. Steps in other states
                    // are copied unchanged.
                    copy["status"] = waiting ? "blocked" : "paused";
                }
                updated.push_back(std::move(copy));
            }
            *steps = std::move(updated);
        }
    }
    m_usageSummary = usageSummary;
    for (auto& e : m_entries) {
        if (!e.active()) continue;
        if (e.kind == QLatin1String("action")) {
            e.status = QStringLiteral("unknown");  // its outcome was never reported
        } else {
            // "waiting" itself counts as active, so passing it on would leave the rows open; they
            // become "paused" instead.
            e.status = waiting ? QStringLiteral("paused") : status;
        }
        // A duration that was already reported is kept. Otherwise a row started at 1000 and closed
        // at 4500 gets 3500.
        if (!e.elapsedMs) e.elapsedMs = now - e.at;
    }
    // The loop above set statuses without track, so both collections still list rows that are now
    // closed.
    m_activeStatus.clear();
    m_openRequests.clear();
    if (status != QLatin1String("completed")) {
        QString title;
        if (status == QLatin1String("cancelled"))
            title = QStringLiteral("已中断 · 用户停止；未返回结果的操作需要核对");
        else if (status == QLatin1String("interrupted"))
            title = QStringLiteral("已中断 · 连接或执行过程意外中断");
        else if (status == QLatin1String("quota_exhausted"))
            title = QStringLiteral("额度不足 · 已暂停执行");
        else if (status == QLatin1String("failed"))
            title = QStringLiteral("执行失败 · 请查看错误原因");
        else if (waiting)
            title = QStringLiteral("等待你补充信息后继续");
        else if (status == QLatin1String("unknown"))
            title = QStringLiteral("运行已中断；未确认的操作不会自动重放");
        else
            title = QStringLiteral("本轮未完成，请查看结果与错误说明");
        put(now, QStringLiteral("end"), QStringLiteral("notice"), title, waiting ? QStringLiteral("paused") : status);
    }
    m_endStatus = status;
    m_endedAt = now;
    m_ended = true;
}

qint64 ExecutionTimeline::elapsedMs() const {
    constexpr qint64 kMax = qint64(1) << 62;
    qint64 value;
    if (m_endedAt) {
        value = *m_endedAt - m_startedAt;
    } else if (!m_ended) {
        value = nowMillis() - m_startedAt;
    } else {
        // Ended but with no stored end time, as decode can produce: the latest known moment of any
        // row stands in. With a start of 1000 and rows at 1500 lasting 700 and at 1900 without a
        // duration, latest is 2200 and the result 1200.
        qint64 latest = m_startedAt;
        for (const auto& e : m_entries) latest = std::max(latest, e.at + e.elapsedMs.value_or(0));
        value = latest - m_startedAt;
    }
    // A clock set back, or a stored end before the start, would give a negative duration; it is
    // reported as 0.
    return std::clamp<qint64>(value, 0, kMax);
}

QString ExecutionTimeline::encode() const {
    Json out = Json::object();
    out["version"] = 1;
    out["runId"] = qStringToJson(m_runId);
    out["startedAt"] = m_startedAt;
    out["endedAt"] = optionalInt(m_endedAt);
    out["endStatus"] = qStringToJson(m_endStatus);
    out["endReason"] = qStringToJson(m_endReason);
    out["usageSummary"] = qStringToJson(m_usageSummary);
    out["ended"] = m_ended;
    Json timings = Json::object();
    for (const auto& [stage, ms] : m_requestTimings) timings[qStringToJson(stage)] = ms;
    out["requestTimings"] = std::move(timings);
    out["requestTimingClock"] = qStringToJson(m_requestTimingClock);
    Json entries = Json::array();
    for (const auto& e : m_entries) entries.push_back(e.toJson());
    out["entries"] = std::move(entries);
    return dumpJsonString(out);
}

std::optional<ExecutionTimeline> ExecutionTimeline::decode(const QString& text, bool recover) {
    return decode(text, recover, nowMillis());
}

std::optional<ExecutionTimeline> ExecutionTimeline::decode(const QString& text, bool recover, qint64 nowMs) {
    Json root;
    try {
        root = parseJson(text);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    const Json* version = jsonread::member(root, "version");
    if (!version || jsonread::asIntOrWholeFloat(*version) != 1) return std::nullopt;

    Json noEntries = Json::array();
    auto storedAt = root.find("entries");
    // Missing or null entries read as an empty list, while any other value that is not a list
    // rejects the text.
    Json* stored = storedAt == root.end() || storedAt->is_null() ? nullptr : &*storedAt;
    if (stored && !stored->is_array()) return std::nullopt;
    Json& entries = stored ? *stored : noEntries;  // the entries' parts move into the timeline

    const auto runId = jsonread::optString(root, "runId");
    if (!runId) return std::nullopt;

    std::optional<qint64> startedAt = jsonread::optInt(root, "startedAt");
    // The start falls back from the stored value to the first entry's time and only then to nowMs.
    if (!startedAt && !entries.empty()) startedAt = jsonread::optInt(entries.front(), "at");
    ExecutionTimeline timeline(*runId, startedAt.value_or(nowMs));
    timeline.m_ended = jsonread::optBool(root, "ended") == true;
    timeline.m_endedAt = jsonread::optInt(root, "endedAt");
    timeline.m_endStatus = textOr(root, "endStatus", QString());
    timeline.m_endReason = textOr(root, "endReason", QString());
    timeline.m_usageSummary = textOr(root, "usageSummary", QString());
    // Any other stored clock, or none, leaves the constructor's default "controller_run" in place.
    if (jsonread::string(root, "requestTimingClock") == QLatin1String("send")) {
        timeline.m_requestTimingClock = QStringLiteral("send");
    }
    if (const Json* timings = jsonread::object(root, "requestTimings")) {
        for (auto it = timings->begin(); it != timings->end(); ++it) {
            const auto ms = jsonread::asInt(it.value());
            if (ms && *ms >= 0) timeline.m_requestTimings.emplace_back(jsonToQString(it.key()), *ms);
        }
    }
    // Rows "call-3", "stop" and "notice-12" give a count of 3 and a highest suffix of 12. The
    // counter becomes 12 and the next generated id ends in 13.
    qint64 highestSuffix = 0;
    StoredWords words;
    for (auto& item : entries) {
        auto entry = entryFromJson(item, nowMs, &words);
        if (!entry) return std::nullopt;
        if (auto suffix = numericSuffix(entry->id)) highestSuffix = std::max(highestSuffix, *suffix);
        timeline.append(std::move(*entry));
    }
    // Past both the count and every stored generated id, so a new id never
    // repeats one that survived the removal of earlier rows.
    timeline.m_idCounter = std::max<qint64>(qint64(timeline.m_entries.size()), highestSuffix);
    // Comes last because finishAt needs the rows and their index in place to close what is active,
    // adjust the plan and append the end notice.
    if (recover && !timeline.m_ended) timeline.finishAt(nowMs, QStringLiteral("unknown"), QString(), QString());
    return timeline;
}

}  // namespace kelto
