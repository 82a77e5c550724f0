/*
 * Converts one account's session state to JSON and back, and derives changed copies of it.
 * LocalSessionState is the root: its toJson and fromJson call down through projects and groups to
 * messages and attachments, sharing a few helpers for lists, flags and optional values. Reading is
 * lenient about structure, so a list or object of the wrong JSON type is skipped rather than
 * failing the whole load. The change methods are const: they copy the record, overwrite the fields
 * that were given and return the copy, so a state held elsewhere stays as it was.
 */
#include "app/accounts/local_session_state.h"

#include <QSet>

#include <algorithm>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Only the JSON boolean true counts. The string "true", the number 1 and a missing key all give
// false, so an odd value in the file leaves a flag off.
bool literalTrue(const Json& object, std::string_view key) {
    const Json* value = jsonread::member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Returns a copy, so the result outlives the parsed document it came from. An array, string,
// number or null under the key counts as absent.
std::optional<Json> objectValue(const Json& object, std::string_view key) {
    const Json* value = jsonread::member(object, key);
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

// Builds a list by handing each object in the array to `read`, in array order. A missing key or a
// value that is not an array gives an empty list.
template <typename T, typename Read>
QList<T> records(const Json& object, std::string_view key, Read read) {
    QList<T> out;
    const Json* list = jsonread::member(object, key);
    if (!list || !list->is_array()) return out;
    for (const Json& item : *list) {
        // One bad element does not cost the rest: [{...}, 3, null, {...}] yields two records.
        if (item.is_object()) out << read(item);
    }
    return out;
}

template <typename T>
Json arrayOf(const QList<T>& items) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(item.toJson());
    return out;
}

// An unset value writes no key at all, while a set but empty string is written as "". Callers can
// therefore pass their optionals without testing them first.
void put(Json& out, const char* key, const std::optional<QString>& value) {
    if (value) out[key] = value->toStdString();
}

void put(Json& out, const char* key, const std::optional<DateTime>& value) {
    if (value) out[key] = value->toIso8601().toStdString();
}

// Accepts an integer or a string holding one, so 2 and " 2 " both give 2. A fraction such as 2.5,
// a word or a boolean gives none, and LocalSessionState::fromJson then falls back to 1.
std::optional<qint64> schemaVersionOf(const Json& object) {
    const Json* value = jsonread::member(object, "schemaVersion");
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return jsonread::asInt(*value);
    if (value->is_string()) {
        bool ok = false;
        const qint64 parsed = text::trimmed(jsonToQString(value->get<std::string>())).toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

}  // namespace

// Attachments.

Json LocalAttachment::toJson() const {
    Json out = Json::object();
    out["path"] = path.toStdString();
    put(out, "label", label);
    put(out, "mimeType", mimeType);
    // The two contexts are held as raw JSON and go back out as they were read; nothing here looks
    // inside them. Their keys use underscores, unlike the other keys of this record, and must
    // match those in fromJson.
    if (desktopContext) out["desktop_context"] = *desktopContext;
    if (editorContext) out["editor_context"] = *editorContext;
    put(out, "addedAt", addedAt);
    return out;
}

LocalAttachment LocalAttachment::fromJson(const Json& object) {
    LocalAttachment a;
    a.path = jsonread::textForm(object, "path");
    a.label = jsonread::optTextForm(object, "label");
    a.mimeType = jsonread::optTextForm(object, "mimeType");
    a.desktopContext = objectValue(object, "desktop_context");
    a.editorContext = objectValue(object, "editor_context");
    a.addedAt = jsonread::optDateTime(object, "addedAt");
    return a;
}

QList<LocalAttachment> dedupeAttachments(const QList<LocalAttachment>& attachments) {
    QList<LocalAttachment> out;
    QSet<QString> seen;
    for (const LocalAttachment& a : attachments) {
        // Paths are compared exactly and untrimmed, so "/a" and "/A" are two entries. As the first
        // one wins, a later entry with the same path loses its own label, contexts and time.
        if (text::isBlank(a.path) || seen.contains(a.path)) continue;
        seen.insert(a.path);
        out << a;
    }
    return out;
}

// Messages.

std::optional<QString> LocalChatMessage::metadataValue(const QString& key) const {
    for (const auto& [name, value] : metadata) {
        if (name == key) return value;
    }
    return std::nullopt;
}

Json LocalChatMessage::toJson() const {
    Json out = Json::object();
    out["author"] = author.toStdString();
    out["text"] = text.toStdString();
    put(out, "createdAt", createdAt);
    // Empty metadata writes no key, and fromJson reads a missing key as an empty list, so both
    // directions agree.
    if (!metadata.isEmpty()) {
        Json meta = Json::object();
        for (const auto& [name, value] : metadata) meta[name.toStdString()] = value.toStdString();
        out["metadata"] = std::move(meta);
    }
    return out;
}

LocalChatMessage LocalChatMessage::fromJson(const Json& object) {
    LocalChatMessage m;
    m.author = jsonread::textForm(object, "author");
    m.text = jsonread::textForm(object, "text");
    m.createdAt = jsonread::optDateTime(object, "createdAt");
    if (const Json* meta = jsonread::member(object, "metadata"); meta && meta->is_object()) {
        for (const auto& [name, value] : meta->items()) {
            // A null entry is dropped instead of becoming text. Other values are turned into text
            // here, so a number in the file is written back as a string on the next save.
            if (value.is_null()) continue;
            m.metadata.append({jsonToQString(name), jsonTextForm(value)});
        }
    }
    return m;
}

// Groups.

Json LocalProjectGroup::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["title"] = title.toStdString();
    // Flags are written only when true. literalTrue reads a missing key as false, so leaving them
    // out loses nothing.
    if (locked) out["locked"] = true;
    if (collapsed) out["collapsed"] = true;
    // A blank root is left out and others are trimmed on the way out; the record in memory keeps
    // its untrimmed text.
    if (workspaceRoot && !text::isBlank(*workspaceRoot))
        out["workspaceRoot"] = text::trimmed(*workspaceRoot).toStdString();
    return out;
}

LocalProjectGroup LocalProjectGroup::fromJson(const Json& object) {
    LocalProjectGroup g;
    g.id = jsonread::textForm(object, "id");
    g.title = jsonread::textForm(object, "title");
    g.locked = literalTrue(object, "locked");
    g.collapsed = literalTrue(object, "collapsed");
    g.workspaceRoot = jsonread::optText(object, "workspaceRoot");
    return g;
}

// Projects.

LocalProjectSession LocalProjectSession::copyWith(const LocalProjectChanges& c) const {
    // Each test asks whether a value was given, not what it is. With archived = false the optional
    // is set, so the project becomes unarchived; with archived unset the old flag stays. The id is
    // not among the changes and carries over.
    LocalProjectSession p = *this;
    if (c.archived) p.archived = *c.archived;
    if (c.groupId) p.groupId = c.groupId;
    if (c.messages) p.messages = *c.messages;
    if (c.pinned) p.pinned = *c.pinned;
    if (c.queuedMessages) p.queuedMessages = *c.queuedMessages;
    if (c.recentAttachments) p.recentAttachments = *c.recentAttachments;
    if (c.selectedModel) p.selectedModel = c.selectedModel;
    if (c.time) p.time = c.time;
    if (c.title) p.title = c.title;
    if (c.updatedAt) p.updatedAt = c.updatedAt;
    if (c.workspaceRoot) p.workspaceRoot = c.workspaceRoot;
    return p;
}

// The id is not part of this object. LocalSessionState::toJson uses it as the key in "projects",
// and fromJson gets it back from there as an argument.
Json LocalProjectSession::toJson() const {
    Json out = Json::object();
    put(out, "title", title);
    put(out, "time", time);
    // The three lists are written even when empty, as [], unlike the flags and optional values
    // around them.
    out["messages"] = arrayOf(messages);
    out["queuedMessages"] = arrayOf(queuedMessages);
    put(out, "groupId", groupId);
    if (pinned) out["pinned"] = true;
    if (archived) out["archived"] = true;
    put(out, "workspaceRoot", workspaceRoot);
    put(out, "selectedModel", selectedModel);
    out["recentAttachments"] = arrayOf(recentAttachments);
    put(out, "updatedAt", updatedAt);
    return out;
}

LocalProjectSession LocalProjectSession::fromJson(const QString& id, const Json& object) {
    LocalProjectSession p;
    p.id = id;
    p.title = jsonread::optText(object, "title");
    p.time = jsonread::optText(object, "time");
    p.messages = records<LocalChatMessage>(object, "messages", LocalChatMessage::fromJson);
    p.queuedMessages = records<LocalChatMessage>(object, "queuedMessages", LocalChatMessage::fromJson);
    p.groupId = jsonread::optText(object, "groupId");
    p.pinned = literalTrue(object, "pinned");
    p.archived = literalTrue(object, "archived");
    p.workspaceRoot = jsonread::optText(object, "workspaceRoot");
    p.selectedModel = jsonread::optText(object, "selectedModel");
    p.recentAttachments = records<LocalAttachment>(object, "recentAttachments", LocalAttachment::fromJson);
    p.updatedAt = jsonread::optDateTime(object, "updatedAt");
    return p;
}

// The root.

LocalSessionState LocalSessionState::empty() {
    LocalSessionState s;
    s.updatedAt = DateTime::now();
    return s;
}

LocalSessionState LocalSessionState::copyWith(const LocalSessionChanges& c) const {
    LocalSessionState s = *this;
    if (c.activeProjectId) s.activeProjectId = c.activeProjectId;
    // Runs after the assignment above, so clearing wins if both are given. The flag exists because
    // an unset activeProjectId in the changes already means "leave it alone".
    if (c.clearActiveProjectId) s.activeProjectId.reset();
    if (c.deletedProjectIds) s.deletedProjectIds = *c.deletedProjectIds;
    if (c.projectGroups) s.projectGroups = *c.projectGroups;
    if (c.projects) s.projects = *c.projects;
    if (c.recentAttachments) s.recentAttachments = *c.recentAttachments;
    if (c.selectedModel) s.selectedModel = c.selectedModel;
    if (c.updatedAt) s.updatedAt = c.updatedAt;
    return s;
}

// Returns null for an unknown id. The pointer leads into this state's own list, so it must not be
// kept once the state is destroyed or its list changes; take a copy for anything longer.
const LocalProjectSession* LocalSessionState::findProject(const QString& id) const {
    for (const LocalProjectSession& p : projects) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

LocalProjectSession LocalSessionState::projectSession(const QString& id) const {
    if (const LocalProjectSession* p = findProject(id)) return *p;
    LocalProjectSession fresh;
    fresh.id = id;
    return fresh;
}

LocalSessionState LocalSessionState::withProjectSession(const LocalProjectSession& project) const {
    // All work is done on this copy. QList shares its data until one side is modified, and the
    // non-const begin() below detaches the copy, so writing through the iterator leaves the
    // original list alone.
    LocalSessionState s = *this;
    auto it = std::find_if(s.projects.begin(), s.projects.end(),
                           [&project](const LocalProjectSession& p) { return p.id == project.id; });
    if (it != s.projects.end()) {
        *it = project;
    } else {
        s.projects.append(project);
    }
    s.updatedAt = DateTime::now();
    return s;
}

// The account-wide list stands in both for an unknown project and for a known one whose own list
// is empty, so callers can't tell these cases apart from the result.
QList<LocalAttachment> LocalSessionState::attachmentsForProject(const QString& id) const {
    const LocalProjectSession* p = findProject(id);
    if (p && !p->recentAttachments.isEmpty()) return p->recentAttachments;
    return recentAttachments;
}

Json LocalSessionState::toJson() const {
    Json out = Json::object();
    out["schemaVersion"] = schemaVersion;
    put(out, "activeProjectId", activeProjectId);
    put(out, "workspaceRoot", workspaceRoot);
    put(out, "selectedModel", selectedModel);
    out["recentAttachments"] = arrayOf(recentAttachments);
    if (!projectGroups.isEmpty()) out["projectGroups"] = arrayOf(projectGroups);
    Json projectMap = Json::object();
    // Ids become object keys, which is why they have to be unique in the list: of two projects
    // with the same id only the later one would be written.
    for (const LocalProjectSession& p : projects) projectMap[p.id.toStdString()] = p.toJson();
    out["projects"] = std::move(projectMap);
    if (!deletedProjectIds.isEmpty()) {
        // Sorts a copy, as this method is const and the member keeps its first-seen order.
        // Deleting "b" and then "a" writes ["a", "b"], the same as deleting them the other way
        // round.
        QStringList sorted = deletedProjectIds;
        // QString's operator< compares UTF-16 code units.
        std::sort(sorted.begin(), sorted.end());
        Json ids = Json::array();
        for (const QString& id : sorted) ids.push_back(id.toStdString());
        out["deletedProjectIds"] = std::move(ids);
    }
    put(out, "updatedAt", updatedAt);
    return out;
}

LocalSessionState LocalSessionState::fromJson(const Json& object) {
    LocalSessionState s;
    if (const Json* map = jsonread::member(object, "projects"); map && map->is_object()) {
        for (const auto& [name, value] : map->items()) {
            // An entry that is not an object is skipped, and its id is not kept anywhere.
            if (value.is_object()) s.projects << LocalProjectSession::fromJson(jsonToQString(name), value);
        }
    }
    // A file without a usable version counts as version 1. The number is only carried along and
    // written back; it does not change how the other fields are read.
    s.schemaVersion = schemaVersionOf(object).value_or(1);
    s.activeProjectId = jsonread::optText(object, "activeProjectId");
    s.workspaceRoot = jsonread::optText(object, "workspaceRoot");
    s.selectedModel = jsonread::optText(object, "selectedModel");
    s.recentAttachments = records<LocalAttachment>(object, "recentAttachments", LocalAttachment::fromJson);
    s.projectGroups = records<LocalProjectGroup>(object, "projectGroups", LocalProjectGroup::fromJson);
    if (const Json* ids = jsonread::member(object, "deletedProjectIds"); ids && ids->is_array()) {
        for (const Json& id : *ids) {
            // Null maps to an empty string, which the next line drops along with blank entries.
            // Trimming comes before the duplicate test, so ids that differ only in outer spaces
            // count once. The local variable does not hide the text namespace, since a name before
            // :: is looked up among namespaces and types only.
            const QString text = id.is_null() ? QString() : text::trimmed(jsonTextForm(id));
            if (!text.isEmpty() && !s.deletedProjectIds.contains(text)) s.deletedProjectIds << text;
        }
    }
    s.updatedAt = jsonread::optDateTime(object, "updatedAt");
    return s;
}

}  // namespace kelto
