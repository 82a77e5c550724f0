#pragma once

// Clients for the tests of loopback servers. The server runs in the test's own
// event loop, so every client here is either a child process (curl, node)
// waited for on a nested loop, or an in-process socket.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

#include "engine/http/http_request.h"
#include "engine/testing/test_support.h"  // spinUntil, spinFor

namespace kelto::test {

struct ChildResult {
    bool finished = false;  // false: killed after the time-out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

struct ChildOptions {
    // Keep standard input open for write(); by default it is closed at once.
    bool keepInputOpen = false;
    // The environment of the child; the test's own when not given.
    std::optional<QProcessEnvironment> environment;
};

// A child process whose output is collected while the event loop runs.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const ChildOptions& options = {});
    ~Child();
    bool isDone() const;
    qint64 processId() const;
    // Standard input, when the child was started with keepInputOpen.
    void write(const QByteArray& bytes);
    void closeInput();
    // Waits (spinning the loop) until standard output holds `count` line feeds.
    bool waitForLines(int count, int timeoutMs = 10000);
    // Lines written to standard output so far.
    QByteArray output() const;
    // Waits (spinning the loop) for the end, killing the child after the time-out.
    ChildResult wait(int timeoutMs = 10000);

private:
    std::unique_ptr<QProcess> m_process;
};

ChildResult runChild(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

struct CurlReply {
    int exitCode = -1;
    int status = 0;      // 0 when no reply came
    QByteArray headers;  // the raw header block(s), interim replies included
    QByteArray body;
    QByteArray err;
    std::optional<QByteArray> header(const QByteArray& name) const;  // of the final reply
};

// curl with no configuration file, no proxy and quiet output; `arguments`
// carry the method, headers, data and address.
CurlReply runCurl(const QStringList& arguments, int timeoutMs = 10000);

struct ParsedResponse {
    QList<int> interim;  // 1xx statuses before the final one
    int status = 0;
    QList<HttpHeader> headers;
    QByteArray body;
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Parses what a one-request connection received; nullopt when it holds no
// complete final reply.
std::optional<ParsedResponse> parseResponse(const QByteArray& raw);

// A socket in this process that sends raw bytes and records what comes back
// and how the connection ended.
class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port);
    ~RawHttpClient();
    bool isConnected() const;
    void send(const QByteArray& bytes);
    // Waits until the server closed the connection; false after the time-out.
    bool waitForClose(int timeoutMs = 5000);
    bool waitForBytes(qsizetype count, int timeoutMs = 5000);
    bool closed() const { return m_closed; }
    // The connection ended with an error other than an orderly close.
    bool reset() const { return m_error && *m_error != QAbstractSocket::RemoteHostClosedError; }
    const QByteArray& received() const { return m_received; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
    bool m_closed = false;
    std::optional<QAbstractSocket::SocketError> m_error;
};

}  // namespace kelto::test
