/*
 * Keeps one design draft under edit, with its undo history and the list of drafts, and syncs them
 * with a store through a StudioBackend. Listing, loading, saving and previewing share one frame:
 * beginRun() takes the busy flag and hands out the current epoch, and endRun() releases the flag
 * if that epoch still holds. The epoch moves on when the account or service changes and on
 * dispose(), so late replies are dropped. refreshLatest() stays outside this frame and compares
 * m_editVersion, which counts document changes, to notice edits made while it waited.
 */
#include "app/jorv/studio/studio_channel.h"

#include <utility>

#include "app/jorv/jorv_failure.h"
#include "engine/failure.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

const QString kNotDonePrefix = QStringLiteral("操作未完成：");

// Catch clauses are tried in order, so the JorvFailure one stands ahead of the broader ones. A
// conflict gets its full text without the prefix.
QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const JorvFailure& failure) {
        if (failure.code() == QLatin1String("STUDIO_CONFLICT")) return StudioChannel::conflictText();
        return kNotDonePrefix + failure.toString();
    } catch (const Failure& failure) {
        return kNotDonePrefix + failure.toString();
    } catch (const std::exception& e) {
        return kNotDonePrefix + QString::fromUtf8(e.what());
    } catch (...) {
        return kNotDonePrefix + QStringLiteral("unknown failure");
    }
}

// Thrown inside the try blocks of the runs, so a malformed reply ends as the error text set by
// endRun().
[[noreturn]] void badReply(const char* what) {
    throw FormatError(QStringLiteral("Invalid studio reply: ") + QString::fromLatin1(what));
}

// What the store answers about one draft, checked before anything is applied.
const Json& replyMap(const Json& value) {
    if (!value.is_object()) badReply("not a map");
    return value;
}

QString replyId(const Json& value) {
    const Json* id = jsonread::member(value, "id");
    if (!id || !id->is_string()) badReply("id is not a text");
    return jsonToQString(id->get_ref<const std::string&>());
}

qint64 replyRevision(const Json& value) {
    const Json* revision = jsonread::member(value, "revision");
    const auto number = revision ? jsonread::asInt(*revision) : std::nullopt;
    if (!number) badReply("revision is not an integer");
    return *number;
}

// StudioDocument is built from text, so the object is written out again first.
StudioDocument replyDocument(const Json& value) {
    const Json* document = jsonread::member(value, "document");
    if (!document || !document->is_object()) badReply("document is not an object");
    return StudioDocument(dumpJson(*document));
}

Json idParams(const QString& id) { return Json{{"id", id.toStdString()}}; }

}  // namespace

const QString& StudioChannel::conflictText() {
    static const QString text = QStringLiteral("草稿已在另一处更新。当前编辑已保留，请另存副本，或重新打开草稿。");
    return text;
}

const QString& StudioChannel::unavailableText() {
    static const QString text = QStringLiteral("账户或应用服务已变化，请重新打开设计工作台。");
    return text;
}

StudioChannel::StudioChannel(StudioBackend* backend, QObject* parent) : QObject(parent), m_backend(backend) {
    // A null backend is accepted; calls to the store then fail with the session-unavailable error.
    // The connection is kept so that dispose() can cut it.
    if (backend) m_events = connect(backend, &StudioBackend::events, this, &StudioChannel::onEvent);
}

std::unique_ptr<StudioChannel> StudioChannel::withBackend(StudioBackend* backend) {
    return std::make_unique<StudioChannel>(backend);
}

StudioChannel::~StudioChannel() { dispose(); }

void StudioChannel::notify() {
    if (!m_disposed) emit changed();
}

void StudioChannel::clearHistory() {
    m_undo.clear();
    m_redo.clear();
}

// The newest state is at the back. Above kMaxUndo the oldest ones are dropped from the front.
void StudioChannel::pushUndo(StudioDocument document) {
    m_undo.push_back(std::move(document));
    while (m_undo.size() > std::size_t(kMaxUndo)) m_undo.pop_front();
}

// After this the next edit starts an undo step of its own, even if it names the same group.
void StudioChannel::endEditGroup() {
    m_groupTimer.cancel();
    m_group.reset();
}

void StudioChannel::edit(const StudioDocument& next, const std::optional<QString>& historyGroup) {
    // Edits are refused during a run, so the document cannot change under a save.
    if (m_busy || !m_available || m_disposed) return;
    if (next == m_document) return;
    // Consecutive edits with the same group share one undo step: typing "a" and then "ab" in one
    // group stores only the state before "a", and one undo removes both. The comparison has to
    // come before endEditGroup(), which forgets the current group.
    if (!historyGroup || historyGroup != m_group) pushUndo(m_document);
    // Cancels the running timer; a grouped edit then starts a full kGroupMs again, so a group
    // lasts until a pause of that length.
    endEditGroup();
    m_group = historyGroup;
    if (historyGroup)
        m_groupTimer = Clock::current().singleShot(
            kGroupMs, [this] { endEditGroup(); }, this);
    // The redo states followed from a document that has now been changed in another way.
    m_redo.clear();
    m_document = next;
    ++m_editVersion;
    m_error.reset();
    notify();
}

void StudioChannel::undo() { step(m_undo, m_redo); }

void StudioChannel::redo() { step(m_redo, m_undo); }

// Serves both undo and redo, with the stacks swapped. One state leaves one stack as one enters the
// other, so their total stays the same and kMaxUndo needs no check here.
void StudioChannel::step(std::deque<StudioDocument>& from, std::deque<StudioDocument>& to) {
    if (from.empty() || m_busy || !m_available || m_disposed) return;
    endEditGroup();
    to.push_back(m_document);
    m_document = from.back();
    from.pop_back();
    ++m_editVersion;
    notify();
}

// An empty result means the run was refused, and the caller returns without touching any state.
std::optional<qint64> StudioChannel::beginRun() {
    if (m_busy || !m_available || m_disposed) return std::nullopt;
    endEditGroup();
    m_busy = true;
    m_error.reset();
    notify();
    return m_epoch;
}

void StudioChannel::endRun(qint64 epoch, const std::exception_ptr& error) {
    // A run from an earlier epoch changes nothing here, so it cannot overwrite the error text that
    // onEvent() has set.
    if (!isCurrent(epoch)) return;
    if (error) m_error = failureText(error);
    m_busy = false;
    notify();
}

// Puts the entry at the front and drops an older one with the same id; the rest keep their order.
// Updating B in A, B, C gives B, A, C.
void StudioChannel::replaceDraft(const QString& id, const QString& title, qint64 revision) {
    Json drafts = Json::array();
    drafts.push_back(Json{{"id", id.toStdString()}, {"title", title.toStdString()}, {"revision", revision}});
    for (Json& draft : m_drafts) {
        if (jsonread::string(draft, "id") != id) drafts.push_back(std::move(draft));
    }
    m_drafts = std::move(drafts);
}

QCoro::Task<void> StudioChannel::refresh() {
    const auto epoch = beginRun();
    if (!epoch) co_return;
    // The channel may be destroyed during the wait, so members are used afterwards only if this
    // pointer still holds.
    QPointer<StudioChannel> self(this);
    QPointer<StudioBackend> backend = m_backend;
    std::exception_ptr error;
    try {
        if (!backend) throw JorvFailure::sessionUnavailable();
        auto listing = backend->call(QStringLiteral("studio.list"));
        const Json value = co_await listing;
        if (self && isCurrent(*epoch)) {
            if (!value.is_array()) badReply("not a list");
            // The new list is completed before it is assigned, so a bad entry leaves the old list
            // in place.
            Json drafts = Json::array();
            for (const Json& draft : value) drafts.push_back(replyMap(draft));
            m_drafts = std::move(drafts);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) endRun(*epoch, error);
}

QCoro::Task<void> StudioChannel::load(QString id) {
    const auto epoch = beginRun();
    if (!epoch) co_return;
    QPointer<StudioChannel> self(this);
    QPointer<StudioBackend> backend = m_backend;
    std::exception_ptr error;
    try {
        if (!backend) throw JorvFailure::sessionUnavailable();
        auto getting = backend->call(QStringLiteral("studio.get"), idParams(id));
        const Json value = co_await getting;
        if (self && isCurrent(*epoch)) {
            replyMap(value);
            // All three parts are read before anything is assigned; if one is malformed, the
            // current draft stays whole.
            StudioDocument document = replyDocument(value);
            const QString draftId = replyId(value);
            const qint64 revision = replyRevision(value);
            m_document = document;
            ++m_editVersion;
            m_draftId = draftId;
            m_revision = revision;
            // This is the state that discardLocal() goes back to.
            m_saved = std::move(document);
            clearHistory();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) endRun(*epoch, error);
}

QCoro::Task<bool> StudioChannel::save(bool copy) {
    endEditGroup();
    if (m_busy || !m_available || m_disposed) co_return false;
    // A stored draft without changes has nothing to save, but after an error the save is let
    // through.
    if (!copy && m_draftId && !dirty() && !m_error) co_return false;
    const auto epoch = beginRun();
    if (!epoch) co_return false;
    QPointer<StudioChannel> self(this);
    QPointer<StudioBackend> backend = m_backend;
    // The state that was sent is kept, because it becomes m_saved once the store confirms it.
    const StudioDocument sent = m_document;
    Json params = Json::object();
    if (!copy && m_draftId) params["id"] = m_draftId->toStdString();
    // A copy goes out without an id and with revision 0, just like a draft from beginNew(). On
    // success the channel goes on with the id from the reply, so later edits belong to the copy.
    params["expectedRevision"] = copy ? 0 : m_revision;
    params["document"] = sent.json();
    bool saved = false;
    std::exception_ptr error;
    try {
        if (!backend) throw JorvFailure::sessionUnavailable();
        auto saving = backend->call(QStringLiteral("studio.save"), std::move(params));
        const Json value = co_await saving;
        if (self && isCurrent(*epoch)) {
            replyMap(value);
            const QString draftId = replyId(value);
            const qint64 revision = replyRevision(value);
            m_draftId = draftId;
            m_revision = revision;
            m_saved = sent;
            replaceDraft(draftId, sent.title(), revision);
            saved = true;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) endRun(*epoch, error);
    co_return saved;
}

QCoro::Task<std::optional<Json>> StudioChannel::preview() {
    QPointer<StudioChannel> self(this);
    // The store previews a stored revision, so changes are saved first. That save is a complete
    // run of its own and has released the busy flag before the preview's run begins.
    if (dirty()) {
        auto saving = save();
        const bool saved = co_await saving;
        // If the save failed or was refused, there is no preview. The channel may also be gone by
        // now, which has to be known before beginRun() is called.
        if (!saved || !self) co_return std::nullopt;
    }
    const auto epoch = beginRun();
    if (!epoch) co_return std::nullopt;
    QPointer<StudioBackend> backend = m_backend;
    Json params = Json::object();
    if (m_draftId) params["id"] = m_draftId->toStdString();
    params["revision"] = m_revision;
    std::optional<Json> result;
    std::exception_ptr error;
    try {
        if (!backend) throw JorvFailure::sessionUnavailable();
        auto previewing = backend->call(QStringLiteral("studio.preview"), std::move(params));
        Json value = co_await previewing;
        if (self && isCurrent(*epoch)) {
            replyMap(value);
            // The instance has started: a failed refresh of the other side's
            // state must not lose it.
            try {
                if (backend) {
                    auto refreshing = backend->refresh();
                    co_await refreshing;
                }
            } catch (const std::exception&) {
            }
            // The refresh was another wait, so the epoch is checked once more; if it has moved,
            // the caller gets no result.
            if (self && isCurrent(*epoch)) result = std::move(value);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) endRun(*epoch, error);
    co_return result;
}

void StudioChannel::beginNew() {
    if (m_busy || !m_available || m_disposed) return;
    endEditGroup();
    ++m_editVersion;
    m_document = StudioDocument::blank();
    m_draftId.reset();
    m_revision = 0;
    // Without a saved state, discardLocal() leads back to a blank draft.
    m_saved.reset();
    m_error.reset();
    clearHistory();
    notify();
}

void StudioChannel::discardLocal() {
    if (m_busy || !m_available || m_disposed) return;
    endEditGroup();
    if (!m_saved) {
        beginNew();
        return;
    }
    m_document = StudioDocument(dumpJson(m_saved->json()));
    ++m_editVersion;
    // The discarded edits cannot be brought back with undo.
    clearHistory();
    m_error.reset();
    notify();
}

// Takes over a newer stored revision only if the user has done nothing in the meantime. It leaves
// the busy flag alone, so editing stays possible during the wait, and m_refreshing keeps a second
// refresh from starting. The result is true only if the document was replaced.
QCoro::Task<bool> StudioChannel::refreshLatest(QString id) {
    const auto allowed = [this, &id] { return !m_disposed && m_available && !m_busy && !dirty() && m_draftId == id; };
    if (!allowed() || m_refreshing) co_return false;
    m_refreshing = true;
    const qint64 epoch = m_epoch;
    const qint64 editVersion = m_editVersion;
    const qint64 revision = m_revision;
    QPointer<StudioChannel> self(this);
    QPointer<StudioBackend> backend = m_backend;
    Json value;
    try {
        if (!backend) throw JorvFailure::sessionUnavailable();
        auto getting = backend->call(QStringLiteral("studio.get"), idParams(id));
        value = co_await getting;
    } catch (...) {
        if (self) m_refreshing = false;
        // Unlike in the runs, a failure goes to the caller and m_error stays as it was.
        throw;
    }
    // This check must come before allowed(), which reads members of the channel.
    if (!self) co_return false;
    m_refreshing = false;
    // An edit followed by an undo leaves the document as it was, yet m_editVersion has risen by
    // two, so the reply is dropped.
    if (!allowed() || m_epoch != epoch || m_editVersion != editVersion || m_revision != revision) co_return false;
    const Json* document = jsonread::object(value, "document");
    const auto newer = jsonread::optInt(value, "revision");
    // The revision has to be higher: at local revision 5 a reply with 5 is ignored and one with 6
    // is taken. A malformed reply gives false without an error.
    if (jsonread::optString(value, "id") != id || !newer || *newer <= revision || !document || !document->is_object())
        co_return false;
    endEditGroup();
    m_document = StudioDocument(dumpJson(*document));
    ++m_editVersion;
    m_revision = *newer;
    m_saved = m_document;
    replaceDraft(id, m_document.title(), *newer);
    clearHistory();
    notify();
    co_return true;
}

void StudioChannel::onEvent(const Json& event) {
    if (m_disposed) return;
    const QString name = jsonread::string(event, "event");
    // Other events leave the draft alone.
    if (name != QLatin1String("account.changed") && name != QLatin1String("service.failed")) return;
    endEditGroup();
    // Makes a run in flight stale, so its reply is dropped and the text set below stays.
    ++m_epoch;
    m_available = false;
    m_error = unavailableText();
    m_document = StudioDocument::blank();
    ++m_editVersion;
    m_drafts = Json::array();
    clearHistory();
    notify();
}

void StudioChannel::dispose() {
    if (m_disposed) return;
    endEditGroup();
    m_disposed = true;
    // Replies that arrive later belong to an old epoch and are ignored.
    ++m_epoch;
    disconnect(m_events);
}

}  // namespace kelto
