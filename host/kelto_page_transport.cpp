/*
 * Connects a page's scripts to the host over a web channel. The injected shim offers two message
 * handlers and a reply function, turns their values into JSON text, and holds them until the
 * channel is ready. They arrive here in `post` and `reply`, which limit the size, parse the text
 * and call `onMessage` or `onReply` if set. A bad post is dropped, while a bad reply is still
 * reported.
 */
#include "host/kelto_page_transport.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace kelto {

namespace {

// Queues what the page posts before the channel is up; bodies leave as JSON
// text, so the host sees exactly what JSON can carry.
const char* const kShim = R"JS(
(function () {
  if (!window.qt || !window.qt.webChannelTransport) return;
  var transport = null;
  var waiting = [];
  function send(kind, a, b) {
    if (transport) transport[kind](a, b); else waiting.push([kind, a, b]);
  }
  new QWebChannel(window.qt.webChannelTransport, function (channel) {
    transport = channel.objects.keltoTransport;
    waiting.splice(0).forEach(function (m) { transport[m[0]](m[1], m[2]); });
  });
  function handler(name) {
    return Object.freeze({ postMessage: function (body) {
      var text;
      try { text = JSON.stringify(body === undefined ? null : body); } catch (e) { return; }
      send('post', name, text === undefined ? 'null' : text);
    } });
  }
  var handlers = Object.freeze({ keltoSelection: handler('keltoSelection'), keltoOffice: handler('keltoOffice') });
  Object.defineProperty(window, '__keltoReply', { value: function (nonce, result) {
    var text;
    try { text = JSON.stringify(result); } catch (e) { text = 'null'; }
    send('reply', nonce, text === undefined ? 'null' : text);
  } });
  window.webkit = Object.freeze({ messageHandlers: handlers });
})();
)JS";

QString channelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

KeltoPageTransport::KeltoPageTransport(QObject* parent) : QObject(parent) {}

// The page is parent to both transport and channel, so the returned pointer lives no longer than
// the page. The script enters documents as they are created, so install before loading.
KeltoPageTransport* KeltoPageTransport::install(QWebEnginePage* page) {
    auto* transport = new KeltoPageTransport(page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("keltoTransport"), transport);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    // Built once and shared by later pages. The library comes first because the shim uses
    // `QWebChannel` as soon as it runs.
    static const QString source = channelLibrary() + QString::fromUtf8(kShim);
    QWebEngineScript script;
    script.setName(QStringLiteral("kelto-transport"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // This must be the world given to `setWebChannel`, or the shim finds no transport and returns
    // at once.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
    return transport;
}

void KeltoPageTransport::post(const QString& handler, const QString& body) {
    // Page scripts share the shim's world, so names other than its two handlers can arrive.
    if (handler != QLatin1String("keltoSelection") && handler != QLatin1String("keltoOffice")) return;
    const QByteArray bytes = body.toUtf8();
    if (bytes.size() > kMaxMessageBytes) return;
    Json parsed;
    try {
        parsed = parseJson(bytes);
    } catch (const Failure&) {
        return;
    }
    if (onMessage) onMessage(handler, parsed);
}

// `onReply` is called for every nonce, so a caller is not left waiting: unparsable text gives
// null, oversized text an object with "tooLarge".
void KeltoPageTransport::reply(const QString& nonce, const QString& result) {
    const QByteArray bytes = result.toUtf8();
    Json parsed;
    // Too large to pass on: the caller sees no result it can use.
    if (bytes.size() <= kMaxMessageBytes) {
        try {
            parsed = parseJson(bytes);
        } catch (const Failure&) {
            parsed = nullptr;
        }
    } else {
        parsed = Json{{"tooLarge", true}};
    }
    if (onReply) onReply(nonce, parsed);
}

}  // namespace kelto
