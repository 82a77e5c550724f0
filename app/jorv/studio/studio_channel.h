#pragma once

// One design session of the studio: the saved designs, the draft being edited
// with its revision, the current document, undo and redo, a busy flag and one
// error text. Backend work runs one operation at a time behind the busy flag;
// its result is applied only while the session's epoch is unchanged, so a
// reply that arrives after an account change or disposal changes nothing.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "app/jorv/studio/studio_backend.h"
#include "app/jorv/studio/studio_document.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

class StudioChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxUndo = 100;
    // Edits of one group this close together make one undo step.
    static constexpr qint64 kGroupMs = 750;

    static const QString& conflictText();
    static const QString& unavailableText();

    // The backend is not owned and not disposed by the channel.
    explicit StudioChannel(StudioBackend* backend, QObject* parent = nullptr);
    static std::unique_ptr<StudioChannel> withBackend(StudioBackend* backend);
    ~StudioChannel() override;

    const StudioDocument& document() const { return m_document; }
    // The design list, most recently saved first after a save.
    const Json& drafts() const { return m_drafts; }
    const std::optional<QString>& draftId() const { return m_draftId; }
    qint64 revision() const { return m_revision; }
    const std::optional<QString>& error() const { return m_error; }
    qint64 editVersion() const { return m_editVersion; }
    bool busy() const { return m_busy; }
    bool refreshing() const { return m_refreshing; }
    bool available() const { return m_available; }
    bool disposed() const { return m_disposed; }
    // A never-saved design is always dirty.
    bool dirty() const { return !m_saved || !(*m_saved == m_document); }
    bool canUndo() const { return !m_undo.empty() && !m_busy; }
    bool canRedo() const { return !m_redo.empty() && !m_busy; }
    int undoDepth() const { return int(m_undo.size()); }
    int redoDepth() const { return int(m_redo.size()); }

    // Records a change; edits with the same group key less than kGroupMs
    // apart share one undo step.
    void edit(const StudioDocument& next, const std::optional<QString>& historyGroup = std::nullopt);
    void endEditGroup();
    void undo();
    void redo();

    // Reloads the design list.
    QCoro::Task<void> refresh();
    // Opens a saved design.
    QCoro::Task<void> load(QString id);
    // True when saved; a copy becomes a new design and is edited from then on.
    QCoro::Task<bool> save(bool copy = false);
    // Saves when needed, then asks for a running preview instance; its map
    // holds "instanceId".
    QCoro::Task<std::optional<Json>> preview();
    void beginNew();
    void discardLocal();
    // Takes the store's newer revision of the open draft when nothing local
    // would be lost; a failure of the call passes through.
    QCoro::Task<bool> refreshLatest(QString id);
    void dispose();

signals:
    void changed();

private:
    // The run wrapper's two ends: nothing when the channel cannot run work.
    std::optional<qint64> beginRun();
    void endRun(qint64 epoch, const std::exception_ptr& error);
    bool isCurrent(qint64 epoch) const { return !m_disposed && m_available && m_epoch == epoch; }
    void notify();
    void onEvent(const Json& event);
    void pushUndo(StudioDocument document);
    // Undo and redo: the current document goes onto `to`, the last of `from`
    // becomes current.
    void step(std::deque<StudioDocument>& from, std::deque<StudioDocument>& to);
    void replaceDraft(const QString& id, const QString& title, qint64 revision);
    void clearHistory();

    QPointer<StudioBackend> m_backend;
    QMetaObject::Connection m_events;
    StudioDocument m_document = StudioDocument::blank();
    Json m_drafts = Json::array();
    std::deque<StudioDocument> m_undo;
    std::deque<StudioDocument> m_redo;
    std::optional<QString> m_group;
    Timer m_groupTimer;
    std::optional<QString> m_draftId;
    std::optional<QString> m_error;
    // The document as last loaded or saved.
    std::optional<StudioDocument> m_saved;
    qint64 m_revision = 0;
    qint64 m_epoch = 0;
    qint64 m_editVersion = 0;
    bool m_refreshing = false;
    bool m_busy = false;
    bool m_available = true;
    bool m_disposed = false;
};

}  // namespace kelto
