#pragma once

// The state of one running or previewed Jorv app: document, page and back
// history, field values, the data snapshot, input errors, system reads and
// one status line. A save whose outcome is unknown is never retried
// blindly: it keeps its key and snapshot markers until it is known to be
// committed, and a retry repeats exactly the same request.

#include <QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/jorv/runtime/jorv_document.h"
#include "app/jorv/runtime/jorv_node.h"
#include "app/jorv/runtime/jorv_runtime_transport.h"
#include "engine/json.h"

namespace kelto {

class JorvRuntimeChannel final : public QObject {
    Q_OBJECT
public:
    // Without a transport (the studio's preview) everything works locally.
    explicit JorvRuntimeChannel(JorvDocument document, JorvRuntimeTransport* transport = nullptr,
                                QObject* parent = nullptr);
    ~JorvRuntimeChannel() override;

    const JorvDocument& document() const { return m_document; }
    const QString& page() const { return m_page; }
    const QStringList& history() const { return m_history; }
    const Json& values() const { return m_values; }
    const std::optional<Json>& snapshot() const { return m_snapshot; }
    const std::optional<Json>& pending() const { return m_pending; }
    // Field id → input error text.
    const Json& errors() const { return m_errors; }
    // Node id → {state, message[, data]}.
    const Json& system() const { return m_system; }
    const QString& status() const { return m_status; }
    const QString& message() const { return m_message; }
    bool dirty() const { return m_dirty; }
    bool busy() const { return m_busy; }
    bool retired() const { return m_retired; }
    bool disposed() const { return m_disposed; }
    qint64 generation() const { return m_generation; }
    bool canBack() const { return !m_history.isEmpty(); }
    bool editable() const;

    QCoro::Task<void> start();
    QCoro::Task<void> load(bool discard = false);
    QCoro::Task<void> save();
    QCoro::Task<void> action(const JorvNode& node);
    void navigate(const QString& pageId, bool root = false);
    void back();
    void input(const QString& id, const Json& value);
    // A guest call on behalf of a component.
    QCoro::Task<Json> request(QString method, Json input = Json::object());
    QCoro::Task<void> refreshSystem(QString nodeId, QString method, Json input = Json::object());
    void clearSystem(const QString& nodeId);
    void updateDocument(JorvDocument document);
    void retire();
    void dispose();

    // The number field rule: "" when `value` passes.
    static QString numberFieldError(const Json& value, const Json& props);
    // The shortest text of a number ("5", "0.5").
    static QString numberText(double value);

signals:
    void changed();

private:
    void notify();
    void onEvent(const Json& event);
    void recordFailure(const std::exception_ptr& error, const QString& text);
    void applySnapshot(Json snapshot);
    bool validate();

    JorvDocument m_document;
    QPointer<JorvRuntimeTransport> m_transport;
    bool m_hasTransport = false;
    QMetaObject::Connection m_events;
    QString m_page;
    QStringList m_history;
    Json m_values = Json::object();
    std::optional<Json> m_snapshot;
    std::optional<Json> m_pending;
    Json m_errors = Json::object();
    Json m_system = Json::object();
    QHash<QString, qint64> m_systemSequence;
    QString m_status;
    QString m_message;
    bool m_dirty = false;
    bool m_busy = false;
    bool m_retired = false;
    bool m_disposed = false;
    qint64 m_generation = 0;
};

}  // namespace kelto
