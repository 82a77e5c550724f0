#pragma once

// What a host-made page can send to the host: a QWebChannel in the main
// world of the main frame and a shim that gives the page
// `window.webkit.messageHandlers.keltoSelection` and `.keltoOffice`, each
// with `postMessage(body)`. Bodies travel as JSON text and are parsed here.

#include <QObject>
#include <QString>

#include <functional>

#include "engine/json.h"

class QWebEnginePage;

namespace kelto {

class KeltoPageTransport : public QObject {
    Q_OBJECT
public:
    // Bodies larger than this are dropped unread.
    static constexpr qsizetype kMaxMessageBytes = qsizetype{8} * 1024 * 1024;

    // Installs the channel and the shim into `page`; the transport belongs
    // to the page.
    static KeltoPageTransport* install(QWebEnginePage* page);

    // Called by the page; not for native callers.
    Q_INVOKABLE void post(const QString& handler, const QString& body);
    Q_INVOKABLE void reply(const QString& nonce, const QString& result);

    // A message to one of the two handlers, parsed.
    std::function<void(const QString& handler, const Json& body)> onMessage;
    // The answer of a script the host ran that cannot be awaited directly.
    std::function<void(const QString& nonce, const Json& result)> onReply;

private:
    explicit KeltoPageTransport(QObject* parent);
};

}  // namespace kelto
