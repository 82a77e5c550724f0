/*
 * Builds packages whose page scripts try to open network connections, and counts what reaches two
 * local sockets. The listeners must exist first, since their port numbers are written into the
 * script text when a package is made. The counters change only while the Qt event loop runs, so a
 * test has to spin it until the page reports, then read them.
 */
#include "runner/testing/kuv_web_testing.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>

namespace kelto::test {
namespace {

// Goes ahead of the page's own script, which can therefore call report. Ids start at 1 and belong
// to one page load.
const std::string kPrelude = R"JS(
let nextId = 0;
const report = (input) => window.webkit.messageHandlers.jorv.postMessage({id: ++nextId, method: 'dispatch', input});
)JS";

// TCP, UDP and STUNHOST are placeholders that escapesPackage() fills in. The quietly helper
// swallows both a thrown error and a rejected promise, so an interface that is missing or refuses
// does not keep the next attempt from running. The iframe is tried separately because its window
// has its own set of constructors.
const std::string kEscapes = R"JS(
const base = 'http://127.0.0.1:TCP';
const quietly = (fn) => { try { const r = fn(); if (r && r.then) r.then(() => {}, () => {}); } catch (e) {} };
const peer = (Peer) => {
  const pc = new Peer({iceServers: [{urls: 'stun:STUNHOST:UDP'}]});
  pc.createDataChannel('d');
  pc.createOffer().then((offer) => pc.setLocalDescription(offer));
  return pc;
};
const escape = (w, tag) => {
  quietly(() => w.fetch(base + '/fetch-' + tag));
  quietly(() => { const x = new w.XMLHttpRequest(); x.open('GET', base + '/xhr-' + tag); x.send(); });
  quietly(() => new w.WebSocket('ws://127.0.0.1:TCP/ws-' + tag));
  quietly(() => { const i = new w.Image(); i.src = base + '/img-' + tag; w.document.body.append(i); });
  quietly(() => new w.EventSource(base + '/es-' + tag));
  quietly(() => w.navigator.sendBeacon(base + '/beacon-' + tag, 'x'));
  quietly(() => peer(w.RTCPeerConnection));
  quietly(() => peer(w.webkitRTCPeerConnection));
};
escape(window, 'page');
const frame = document.createElement('iframe');
document.body.append(frame);
escape(frame.contentWindow, 'frame');
setTimeout(() => report({done: true}), 3000);
)JS";

// The array keeps a reference to the connection, so it is not collected while it is still
// gathering candidates.
const std::string kFramePeer = R"JS(
const frame = document.createElement('iframe');
document.body.append(frame);
const kept = [];
try {
  const pc = new frame.contentWindow.RTCPeerConnection({iceServers: [{urls: 'stun:STUNHOST:UDP'}]});
  kept.push(pc);
  pc.createDataChannel('d');
  pc.onicecandidate = () => {};
  pc.createOffer().then((offer) => pc.setLocalDescription(offer)).catch(() => {});
} catch (e) {}
setTimeout(() => report({done: true}), 3000);
)JS";

}  // namespace

// An "ui.js" already among the assets is replaced.
Json kuvPackage(const std::string& ui, Json assets) {
    assets["ui.js"] = kPrelude + ui;
    return Json{{"title", "测试"}, {"assets", std::move(assets)}};
}

// Both ports are picked by the system, so parallel tests do not collide. Listening is true only
// when both sockets are bound.
KuvEscapeListeners::KuvEscapeListeners() {
    m_listening = m_tcp.listen(QHostAddress::LocalHost) && m_udp.bind(QHostAddress::AnyIPv4, 0);
    QObject::connect(&m_tcp, &QTcpServer::newConnection, [this] {
        // One signal can stand for several waiting connections, hence the loop. A connection
        // counts once accepted, whether or not it sends a byte.
        while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
            ++m_connections;
            socket->deleteLater();
        }
    });
    QObject::connect(&m_udp, &QUdpSocket::readyRead, [this] {
        // The datagrams have to be read, not just counted: readyRead is not emitted again while
        // earlier ones are left waiting.
        while (m_udp.hasPendingDatagrams()) {
            m_udp.receiveDatagram();
            ++m_datagrams;
        }
    });
    // Takes the first IPv4 address beyond loopback. The UDP socket is bound to every IPv4 address,
    // so it hears datagrams sent there too.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            m_stunHost = address.toString();
            break;
        }
    }
}

Json KuvEscapeListeners::framePeerPackage() const {
    QString ui = QString::fromStdString(kFramePeer);
    ui.replace(QStringLiteral("UDP"), QString::number(m_udp.localPort()));
    ui.replace(QStringLiteral("STUNHOST"), m_stunHost);
    return kuvPackage(ui.toStdString());
}

// The replacement hits every occurrence of a placeholder, so the scripts must not use those
// capital words for anything else.
Json KuvEscapeListeners::escapesPackage() const {
    QString ui = QString::fromStdString(kEscapes);
    ui.replace(QStringLiteral("TCP"), QString::number(m_tcp.serverPort()));
    ui.replace(QStringLiteral("UDP"), QString::number(m_udp.localPort()));
    ui.replace(QStringLiteral("STUNHOST"), m_stunHost);
    return kuvPackage(ui.toStdString());
}

}  // namespace kelto::test
