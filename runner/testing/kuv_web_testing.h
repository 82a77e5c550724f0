#pragma once
// What web guest tests share, in the web runner and in the main program:
// packages whose pages report back through requests, and loopback listeners
// that count every byte a page manages to send out.

#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <string>

#include "engine/json.h"

namespace kelto::test {

// A package whose ui.js is `ui` after a prelude defining `report(value)`:
// it posts `value` as a page request and resolves to the host's answer.
Json kuvPackage(const std::string& ui, Json assets = Json::object());

// A TCP listener on loopback and a UDP listener on every address, counting
// connections and datagrams, and the package that tries every way out
// against them: fetch, XHR, WebSocket, image, EventSource, beacon and
// WebRTC (towards a STUN server on the UDP listener), from the page and from
// a script-made about:blank frame, then reports {"done": true} after 3 s.
class KuvEscapeListeners {
public:
    KuvEscapeListeners();
    bool listening() const { return m_listening; }
    Json escapesPackage() const;
    // A page that makes a frame first, then a kept peer connection from
    // the frame's own constructor; reports {"done": true} after 3 s.
    Json framePeerPackage() const;
    int connections() const { return m_connections; }
    int datagrams() const { return m_datagrams; }

private:
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    // WebRTC gathers nothing on loopback alone: the page aims at an address
    // beyond loopback when there is one.
    QString m_stunHost = QStringLiteral("127.0.0.1");
    bool m_listening = false;
    int m_connections = 0;
    int m_datagrams = 0;
};

}  // namespace kelto::test
