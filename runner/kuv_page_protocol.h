#pragma once

// The page side of a web guest view without the web engine: the three
// handlers a page posts to ("jorv", "jorvFault", "jorvAppearance"), the
// checks a request must pass, the waiting requests with their 30-second
// time-outs, and the answers. The view feeds it the page's messages and
// carries its answers back into the page.

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/json.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

class KuvPageProtocol final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxPending = 128;
    static constexpr qsizetype kMaxRequestBytes = 262'144;
    static constexpr qint64 kRequestTimeoutMs = 30'000;
    static constexpr qint64 kMaxId = 9'007'199'254'740'991;

    struct Hooks {
        // The origin checks of the view: active, a session, the package's
        // own page in the main frame.
        std::function<bool()> admits;
        // Hands an answer to the page's waiting promise.
        std::function<void(const QString& nonce, const Json& answer)> answer;
        // The page reported a fault: the view fails with
        // "application_ui_failed" and ends.
        std::function<void()> fault;
        // The page's opaque background colour.
        std::function<void(const QColor& colour, bool dark)> appearance;
    };

    KuvPageProtocol(std::shared_ptr<JorvKuvBridge> bridge, QString sessionId, Hooks hooks, QObject* parent = nullptr);
    ~KuvPageProtocol() override;

    // One message of the page: the handler it was posted to, the nonce its
    // promise waits under, and the body as JSON text (empty when the page
    // could not turn it into JSON).
    void receive(const QString& handler, const QString& nonce, const QByteArray& body);
    // The view ended: every waiting request is answered "session_closed".
    void closeAll();
    int pendingCount() const { return int(m_pending.size()); }

    // The 48 method names a page may call.
    static const QSet<QString>& methods();
    // {"ok": false, "error": {"code", "message"}}.
    static Json failure(const QString& code, const QString& message);
    // "jorv.closed" for the event "session.closed", else "jorv.changed".
    static QString eventName(const Json& notification);
    // The colour of a {"rgb": [r, g, b]} body, with whether it is dark.
    static std::optional<std::pair<QColor, bool>> appearanceOf(const Json& body);
    // Whether a "jorv" body passes the checks of keys, id, method and size.
    static bool wellFormed(const Json& body);

private:
    struct Pending {
        QUuid token;
        QString nonce;
        Timer timeout;
    };

    void request(const QString& nonce, const QByteArray& body);
    void settle(qint64 id, const QUuid& token, const Json& answer);

    std::shared_ptr<JorvKuvBridge> m_bridge;
    QString m_sessionId;
    Hooks m_hooks;
    std::map<qint64, Pending> m_pending;
};

}  // namespace kelto
