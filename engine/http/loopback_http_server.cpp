/*
 * Accepts loopback TCP connections and wraps each in its own HttpConnection, which gets the
 * configuration, the clock and one shared immutable set of hooks. A connection enters
 * `m_connections` on acceptance and leaves it on its `finished` signal, so the set's size is the
 * live count that the limit is checked against.
 */
#include "engine/http/loopback_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include "engine/http/http_connection.h"

namespace kelto {

LoopbackHttpServer::LoopbackHttpServer(LoopbackHttpServerConfig config, LoopbackHttpHooks hooks, QObject* parent)
    : QObject(parent),
      m_config(config),
      m_clock(config.clock ? config.clock : &Clock::current()),
      m_hooks(std::make_shared<const LoopbackHttpHooks>(std::move(hooks))),
      m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::acceptPending);
}

LoopbackHttpServer::~LoopbackHttpServer() { close(); }

bool LoopbackHttpServer::listen() { return m_server->listen(QHostAddress::LocalHost, m_config.port); }

bool LoopbackHttpServer::isListening() const { return m_server->isListening(); }
quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }
QHostAddress LoopbackHttpServer::address() const { return m_server->serverAddress(); }
QString LoopbackHttpServer::errorString() const { return m_server->errorString(); }
int LoopbackHttpServer::connectionCount() const { return int(m_connections.size()); }

void LoopbackHttpServer::close() {
    m_server->close();
    // Loop over a copy: a `finished` emitted from abortNow() would remove the entry from
    // `m_connections` during the iteration.
    const auto open = m_connections;
    for (auto* connection : open) connection->abortNow();
}

void LoopbackHttpServer::acceptPending() {
    // One newConnection signal may stand for several waiting sockets, so take them until none is
    // left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= m_config.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new HttpConnection(socket, m_config, *m_clock, m_hooks, this);
        m_connections.insert(connection);
        connect(connection, &HttpConnection::finished, this, [this](HttpConnection* c) {
            // remove() is false for a pointer already gone, so a repeated signal is not announced
            // twice.
            if (m_connections.remove(c)) emit connectionFinished();
        });
        // Started last, so that a connection ending at once is already tracked.
        connection->start();
    }
}

}  // namespace kelto
