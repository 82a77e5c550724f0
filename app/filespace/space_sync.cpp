/*
 * Collects file paths from three places, runtime events, final run results and project folder
 * watches, and passes them through record() to the store's trackFile with a label saying how the
 * file was used. acceptResult rewrites a result's entries as events so that acceptEvent holds the
 * one set of path rules. Watched changes first wait on a timer per file, then go through
 * recordWatched. Coroutines here can outlive the object while suspended, so they look at a
 * QPointer to it after a co_await before touching members. dispose() drops watches and timers and
 * turns later records away.
 */
#include "app/filespace/space_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <climits>
#include <cstdlib>

#include "app/filespace/space_item.h"
#include "app/filespace/space_store.h"
#include "app/filespace/space_texts.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// acceptEvent lower-cases a tool's name before looking it up, so entries in these three sets must
// be lower case.
const QSet<QString> kReadTools = {"read_text", "read_file", "read_json", "read_binary"};
const QSet<QString> kWriteTools = {"write_text",   "write_json",  "write_file", "append_text", "edit_text",
                                   "replace_text", "apply_patch", "copy_path",  "move_path"};
const QSet<QString> kOpenTools = {"open_file", "open_path", "show_workspace_content"};

// Returns a copy, and an empty object for a missing or non-object value, so callers can look up
// members without checking first.
Json asObject(const Json* value) { return value && value->is_object() ? *value : Json::object(); }

Json memberObject(const Json& object, std::string_view key) { return asObject(jsonread::member(object, key)); }

// Missing and null both give an empty string, which matches none of the type or status words
// compared below.
QString textOf(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return jsonToQString(value->get_ref<const std::string&>());
    return jsonTextForm(*value);
}

// The first member of `keys` that is present and not null.
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
    // A null member counts as absent: {"action": null, "name": "read_file"} yields the name. The
    // result points into `object`, which has to outlive it.
    for (std::string_view key : keys) {
        const Json* value = jsonread::member(object, key);
        if (value && !value->is_null()) return value;
    }
    return nullptr;
}

// Stricter than textOf: a number or other non-string value is not turned into a path.
std::optional<QString> pathText(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return jsonToQString(value->get_ref<const std::string&>());
}

}  // namespace

// Matched against single path segments, so a name here excludes that folder at any depth below the
// watched root.
const QSet<QString>& SpaceSync::skippedFolders() {
    static const QSet<QString> names = {".git", ".kelto",      ".wendrix", ".dart_tool", "node_modules",
                                        "Pods", "__pycache__", ".venv",    "venv"};
    return names;
}

const QSet<QString>& SpaceSync::watchedExtensions() {
    static const QSet<QString> extensions = {".doc", ".docx", ".ppt", ".pptx", ".xls",  ".xlsx", ".md",  ".txt",
                                             ".pdf", ".csv",  ".tsv", ".rtf",  ".odt",  ".ods",  ".odp", ".html",
                                             ".htm", ".png",  ".jpg", ".jpeg", ".webp", ".svg"};
    return extensions;
}

SpaceSync::SpaceSync(SpaceStore* store, FolderWatchFactory watchFactory, Clock* clock, QObject* parent)
    : QObject(parent), m_store(store), m_factory(std::move(watchFactory)), m_clock(clock) {
    if (!m_factory) m_factory = makeSystemFolderWatch;
}

SpaceSync::~SpaceSync() = default;

QCoro::Task<void> SpaceSync::record(QString path, QString useLabel, QString baseFolder, QString projectId,
                                    std::optional<DateTime> at) {
    QPointer<SpaceSync> self(this);
    // `self` is tested first after the wait because m_disposed cannot be read once the object is
    // gone. If the load throws, the exception leaves here and the path is not tracked.
    if (m_disposed || !m_store) co_return;
    QPointer<SpaceStore> store = m_store;
    auto load = store->load();
    co_await load;
    if (!self || m_disposed || !store) co_return;
    auto track = store->trackFile(path, projectId, useLabel, at, baseFolder);
    co_await track;
}

QCoro::Task<void> SpaceSync::acceptEvent(Json event, QString baseFolder, QString projectId,
                                         std::optional<DateTime> at) {
    QPointer<SpaceSync> self(this);
    if (m_disposed) co_return;
    // An event may arrive inside {"type": "stream", "event": {...}}. A wrapper without an object
    // inside becomes an empty payload and is dropped by the type test.
    const bool wrapped = textOf(jsonread::member(event, "type")) == QLatin1String("stream");
    const Json payload = wrapped ? memberObject(event, "event") : event;
    const QString type = textOf(jsonread::member(payload, "type"));
    const QString status = textOf(jsonread::member(payload, "status"));
    if (type != QLatin1String("step_result") && type != QLatin1String("activity.done") &&
        type != QLatin1String("tool.execution.done")) {
        co_return;
    }
    // Only finished work that succeeded counts, so a failed write leaves no entry.
    if (status != QLatin1String("success") && status != QLatin1String("completed")) co_return;

    const QString tool = textOf(firstPresent(payload, {"action", "name"})).toLower();
    const Json params = asObject(firstPresent(payload, {"params", "arguments"}));
    const Json result = memberObject(payload, "result");
    // The fallback label serves the open tools. Tools outside the three sets also get it here, but
    // it goes unused because the next test skips them.
    const QString label = kReadTools.contains(tool)    ? QStringLiteral("读取过")
                          : kWriteTools.contains(tool) ? QStringLiteral("创建或修改过")
                                                       : QStringLiteral("使用过");
    if (kReadTools.contains(tool) || kWriteTools.contains(tool) || kOpenTools.contains(tool)) {
        std::optional<QString> path;
        // For a copy or move the file to record is the destination, not the source. The path the
        // tool reported in its result wins over the one it was asked for.
        if (tool == QLatin1String("copy_path") || tool == QLatin1String("move_path")) {
            const Json* value = firstPresent(result, {"destination"});
            if (!value) value = firstPresent(params, {"destination"});
            if (!value) value = firstPresent(params, {"dest"});
            path = pathText(value);
        } else {
            // The requested path comes first and the result's path last. The first value that is
            // not null decides, even when it is not a string and so gives no path.
            const Json* value = firstPresent(params, {"path"});
            if (!value) value = firstPresent(params, {"file"});
            if (!value) value = firstPresent(payload, {"target"});
            if (!value) value = firstPresent(result, {"path"});
            path = pathText(value);
        }
        if (path && !path->isEmpty()) {
            auto recording = record(*path, label, baseFolder, projectId, at);
            co_await recording;
            if (!self) co_return;
        }
    }
    // Named arrays: a braced list's storage does not survive a co_await in g++ 12.
    const std::array<const Json*, 2> artifactLists{jsonread::member(payload, "artifacts"),
                                                   jsonread::member(result, "artifacts")};
    // Artifacts are read whatever the tool was. The pointers stay valid across the waits because
    // payload and result live in this coroutine's frame.
    for (const Json* list : artifactLists) {
        if (!list || !list->is_array()) continue;
        for (const Json& entry : *list) {
            std::optional<QString> path;
            if (entry.is_string()) {
                path = pathText(&entry);
            } else if (entry.is_object()) {
                path = pathText(jsonread::member(entry, "path"));
            }
            if (!path) continue;
            auto recording = record(*path, QStringLiteral("生成的成果"), baseFolder, projectId, at);
            co_await recording;
            if (!self) co_return;
        }
    }
}

// Handles both shapes of result: the lists may sit under "raw" or, when that is not an object, in
// the result itself.
QCoro::Task<void> SpaceSync::acceptResult(Json result, QString baseFolder, QString projectId) {
    QPointer<SpaceSync> self(this);
    const Json* rawMember = jsonread::member(result, "raw");
    const bool hasRaw = rawMember && rawMember->is_object();
    const Json raw = hasRaw ? *rawMember : result;
    const std::array<std::string_view, 2> keys{"actions", "memory_records"};
    for (std::string_view key : keys) {
        const Json* list = jsonread::member(raw, key);
        if (!list || !list->is_array()) continue;
        const Json entries = *list;
        for (const Json& item : entries) {
            // A non-object entry turns into an event without a status, which acceptEvent ignores.
            const Json entry = item.is_object() ? item : Json::object();
            Json event = Json::object();
            event["type"] = "step_result";
            const Json* track = jsonread::member(entry, "track");
            // Entries with a track carry the event's fields in "data". The entry's own "done" only
            // admits it; acceptEvent still needs a "success" or "completed" status from the data.
            if (track && !track->is_null()) {
                if (textOf(track) != QLatin1String("Workspace") ||
                    textOf(jsonread::member(entry, "status")) != QLatin1String("done")) {
                    continue;
                }
                const Json data = memberObject(entry, "data");
                for (const auto& [k, v] : data.items()) event[k] = v;
            } else {
                const Json action = memberObject(entry, "action");
                const Json actionResult = memberObject(entry, "result");
                // Later copies overwrite earlier ones, so the result's status beats the action's.
                // "result" is set last to the nested data: action {"name": "move_path"} with
                // result {"status": "success", "data": {"destination": "/a/b.md"}} ends as an
                // event that records /a/b.md.
                for (const auto& [k, v] : action.items()) event[k] = v;
                const Json* name = jsonread::member(action, "name");
                event["action"] = name ? *name : Json(nullptr);
                for (const auto& [k, v] : actionResult.items()) event[k] = v;
                const Json* data = firstPresent(actionResult, {"data"});
                if (!data) data = firstPresent(actionResult, {"result"});
                event["result"] = data ? *data : Json(nullptr);
            }
            auto accepting = acceptEvent(event, baseFolder, projectId);
            co_await accepting;
            if (!self) co_return;
        }
    }
    Json artifacts = Json::array();
    // Without a separate raw object, `raw` is a copy of the result, and reading its artifacts too
    // would list them twice.
    const std::array<const Json*, 2> artifactLists{jsonread::member(result, "artifacts"),
                                                   hasRaw ? jsonread::member(raw, "artifacts") : nullptr};
    for (const Json* list : artifactLists) {
        if (!list || !list->is_array()) continue;
        for (const Json& entry : *list) artifacts.push_back(entry);
    }
    // This event names no tool, so acceptEvent goes straight to the artifacts.
    Json last = Json::object();
    last["type"] = "step_result";
    last["status"] = "success";
    last["artifacts"] = std::move(artifacts);
    auto accepting = acceptEvent(last, baseFolder, projectId);
    co_await accepting;
}

QCoro::Task<int> SpaceSync::watchProject(QString key, QString folder) {
    // Tokens rise across all keys. If a key is watched as 1 and again as 2, stopping with 1 does
    // nothing and the newer watch survives. The old watch goes before the folder is checked, so an
    // unusable folder still returns a token but leaves the key unwatched.
    const int token = ++m_generation;
    m_generations[key] = token;
    m_watches.erase(key);
    if (m_disposed || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) co_return token;
    char buffer[PATH_MAX];
    // Symbolic links are resolved here because onWatchedChange compares reported paths with this
    // root by prefix.
    if (::realpath(QFile::encodeName(folder).constData(), buffer) == nullptr) co_return token;
    const QString root = QFile::decodeName(buffer);
    std::unique_ptr<FolderWatch> watch = m_factory(root, skippedFolders());
    connect(watch.get(), &FolderWatch::fileChanged, this,
            [this, key, root](const QString& path) { onWatchedChange(key, root, path); });
    connect(watch.get(), &FolderWatch::failed, this, [this](const QString& message) { fail(message); });
    m_watches[key] = std::move(watch);
    co_return token;
}

// Changes already waiting to settle keep their timers and are still recorded after the watch ends.
QCoro::Task<void> SpaceSync::stopWatching(QString key, int token) {
    const auto at = m_generations.find(key);
    if (at == m_generations.end() || at->second != token) co_return;
    m_generations.erase(at);
    m_watches.erase(key);
    co_return;
}

void SpaceSync::onWatchedChange(const QString& key, const QString& root, const QString& path) {
    // The added slash keeps /a/proj2/x.md from passing as a file under /a/proj.
    if (m_disposed || !path.startsWith(root + QLatin1Char('/'))) return;
    const QStringList segments = path.mid(root.size() + 1).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (skippedFolders().contains(segment)) return;
    }
    if (!watchedExtensions().contains(spaceExtension(segments.last()))) return;
    // A path cannot contain a NUL, so the key and path cannot run together into another pair's
    // timer key.
    const QString timerKey = key + QChar(0) + path;
    // Each new change restarts the wait: changes at 0, 150 and 300 ms give one record at 500 ms.
    m_timers.erase(timerKey);
    Clock& clock = m_clock ? *m_clock : Clock::current();
    m_timers[timerKey] = clock.singleShot(
        kDebounceMs,
        [this, timerKey, path, root, key] {
            // The timer that runs this is dropped on the next turn, not from
            // inside its own call.
            QMetaObject::invokeMethod(
                this,
                [this, settledKey = timerKey] {
                    // The file may have changed again before this queued call runs. The map then
                    // holds a fresh, active timer that must stay.
                    const auto it = m_timers.find(settledKey);
                    if (it != m_timers.end() && !it->second.isActive()) m_timers.erase(it);
                },
                Qt::QueuedConnection);
            recordWatched(path, root, key);
        },
        this);
}

// Parameters are taken by value because the timer's closure may be destroyed while this is
// suspended. The caller does not await the task, so failures are reported to the store here. The
// watch key serves as the project id.
QCoro::Task<void> SpaceSync::recordWatched(QString path, QString root, QString key) {
    QPointer<SpaceSync> self(this);
    try {
        auto recording = record(path, QStringLiteral("项目文件更新"), root, key);
        co_await recording;
    } catch (const std::exception& e) {
        if (self) self->fail(spaceErrorText(e));
    }
}

int SpaceSync::watchedFolders(const QString& key) const {
    const auto at = m_watches.find(key);
    return at == m_watches.end() ? 0 : at->second->folderCount();
}

int SpaceSync::pendingRecords() const {
    int pending = 0;
    // A timer that has fired stays in the map until its queued removal, so only active ones count.
    for (const auto& [key, timer] : m_timers) pending += timer.isActive() ? 1 : 0;
    return pending;
}

void SpaceSync::fail(const QString& message) {
    if (m_disposed || !m_store) return;
    m_store->reportSyncError(message);
}

void SpaceSync::dispose() {
    // Set before the clearing, so a record still waiting for the store to load stops when it
    // resumes.
    m_disposed = true;
    m_watches.clear();
    m_timers.clear();
    m_generations.clear();
}

}  // namespace kelto
