/*
 * Runs child processes and raw sockets against a server that lives in the caller's own event loop.
 * Waiting is mostly done through spinUntil(), which keeps that loop turning so the server can
 * answer meanwhile. runCurl() builds on runChild(), which builds on Child, and collects the reply
 * from temporary files. RawHttpClient gathers bytes in its signal handlers, and parseResponse()
 * turns such bytes into statuses, headers and body.
 */
#include "engine/http/testing/http_test_client.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/testing/test_support.h"

namespace kelto::test {

Child::Child(const QString& program, const QStringList& arguments, const ChildOptions& options)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    if (options.environment) m_process->setProcessEnvironment(*options.environment);
    m_process->start();
    // Closing standard input gives the child an end of file, so a program that reads it does not
    // wait for ever.
    if (!options.keepInputOpen) m_process->closeWriteChannel();
}

qint64 Child::processId() const { return m_process->processId(); }

void Child::write(const QByteArray& bytes) {
    m_process->write(bytes);
    m_process->waitForBytesWritten(5000);
}

void Child::closeInput() { m_process->closeWriteChannel(); }

bool Child::waitForLines(int count, int timeoutMs) {
    // The wait also ends when the child exits, so the lines are counted again to tell success from
    // an early exit.
    return spinUntil([&] { return output().count('\n') >= count || isDone(); }, timeoutMs) &&
           output().count('\n') >= count;
}

Child::~Child() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool Child::isDone() const { return m_process->state() == QProcess::NotRunning; }

QByteArray Child::output() const {
    // Peek without consuming: the final wait() reads everything.
    return m_process->peek(m_process->bytesAvailable());
}

ChildResult Child::wait(int timeoutMs) {
    ChildResult result;
    result.finished = spinUntil([this] { return isDone(); }, timeoutMs);
    if (!result.finished) {
        // `finished` stays false after the kill, even though the process has ended by the time the
        // result is filled in.
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    // A child that crashed or was killed has no meaningful exit code and reports -1.
    result.exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    result.out = m_process->readAllStandardOutput();
    result.err = m_process->readAllStandardError();
    return result;
}

ChildResult runChild(const QString& program, const QStringList& arguments, int timeoutMs) {
    Child child(program, arguments);
    return child.wait(timeoutMs);
}

namespace {
std::optional<QByteArray> findHeader(const QList<HttpHeader>& headers, const QByteArray& name) {
    for (const auto& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) return h.value;
    }
    return std::nullopt;
}
}  // namespace

std::optional<QByteArray> CurlReply::header(const QByteArray& name) const {
    // The last header block is the final reply's.
    const qsizetype start = headers.lastIndexOf("HTTP/");
    if (start < 0) return std::nullopt;
    const auto lines = headers.mid(start).split('\n');
    for (const auto& raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips the status line and blank lines, which have no colon, and lines with an empty
        // name.
        if (colon <= 0) continue;
        if (line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

CurlReply runCurl(const QStringList& arguments, int timeoutMs) {
    QTemporaryDir dir;
    const QString headerFile = dir.filePath(QStringLiteral("headers"));
    const QString bodyFile = dir.filePath(QStringLiteral("body"));
    // `-q` has to come first for curl to ignore its configuration file. The body goes to a file,
    // which leaves standard output to the status code from `-w`. curl's own limit ends before the
    // kill: 10000 ms gives 11 s for curl and 12 s for the child.
    QStringList args{QStringLiteral("-q"),         QStringLiteral("-sS"),
                     QStringLiteral("--noproxy"),  QStringLiteral("*"),
                     QStringLiteral("-D"),         headerFile,
                     QStringLiteral("-o"),         bodyFile,
                     QStringLiteral("-w"),         QStringLiteral("%{http_code}"),
                     QStringLiteral("--max-time"), QString::number(timeoutMs / 1000 + 1)};
    args += arguments;
    const ChildResult child = runChild(QStringLiteral("curl"), args, timeoutMs + 2000);
    CurlReply reply;
    reply.exitCode = child.exitCode;
    reply.status = child.out.trimmed().toInt();
    reply.err = child.err;
    reply.headers = readFile(headerFile);
    reply.body = readFile(bodyFile);
    return reply;
}

std::optional<QByteArray> ParsedResponse::header(const QByteArray& name) const { return findHeader(headers, name); }

// Walks the header blocks from the front: each 1xx block is noted in `interim` and skipped, and
// the first other status ends the search. After "HTTP/1.1 100 Continue" and its blank line, `at`
// is 25, where the next status line starts.
std::optional<ParsedResponse> parseResponse(const QByteArray& raw) {
    ParsedResponse parsed;
    qsizetype at = 0;
    while (true) {
        const qsizetype end = raw.indexOf("\r\n\r\n", at);
        if (end < 0) return std::nullopt;
        const QList<QByteArray> lines = raw.mid(at, end - at).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) return std::nullopt;
        const int status = statusLine[1].toInt();
        at = end + 4;
        if (status >= 100 && status < 200) {
            parsed.interim.append(status);
            continue;
        }
        parsed.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            parsed.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // A missing Content-Length counts as 0, so the body is then empty whatever follows the
        // head.
        const qsizetype length = parsed.header("content-length").value_or("0").toLongLong();
        if (raw.size() - at < length) return std::nullopt;
        parsed.body = raw.mid(at, length);
        return parsed;
    }
}

RawHttpClient::RawHttpClient(quint16 port) : m_socket(std::make_unique<QTcpSocket>()) {
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { m_received += m_socket->readAll(); });
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, [this] {
        // Take the remaining bytes before `m_closed` is set, so that received() is complete once
        // waitForClose() returns.
        m_received += m_socket->readAll();
        m_closed = true;
    });
    QObject::connect(m_socket.get(), &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
        if (!m_error) m_error = error;
        // A failed connect never reaches the connected state and emits no `disconnected`; this
        // ends the constructor's wait.
        if (m_socket->state() == QAbstractSocket::UnconnectedState) m_closed = true;
    });
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    spinUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState || m_closed; }, 5000);
}

RawHttpClient::~RawHttpClient() {
    // The handlers capture `this`, so they are cut off before abort() can emit `disconnected` into
    // an object being destroyed.
    m_socket->disconnect();
    m_socket->abort();
}

bool RawHttpClient::isConnected() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

void RawHttpClient::send(const QByteArray& bytes) {
    m_socket->write(bytes);
    m_socket->flush();
}

bool RawHttpClient::waitForClose(int timeoutMs) {
    return spinUntil([this] { return m_closed; }, timeoutMs);
}

// `count` is the total since the connection was made, not the number of new bytes.
bool RawHttpClient::waitForBytes(qsizetype count, int timeoutMs) {
    return spinUntil([this, count] { return m_received.size() >= count || m_closed; }, timeoutMs) &&
           m_received.size() >= count;
}

}  // namespace kelto::test
