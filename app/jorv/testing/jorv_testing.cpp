/*
 * Implements the scripted transport and the runtime folder that the Jorv tests run against. The
 * transport records what the client sends in a wire object shared with the test, and replies go
 * back through the handlers the client registered, so listen must come before the first push. The
 * folder steers its service through a control file and reads back a log file.
 */
#include "app/jorv/testing/jorv_testing.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "engine/testing/test_support.h"

namespace kelto::test {

std::vector<Json> FakeJorvWire::requests(const QString& method) const {
    std::vector<Json> found;
    for (const Json& line : sent) {
        if (line.value("method", "") == method.toStdString()) found.push_back(line);
    }
    return found;
}

void FakeJorvTransport::listen(JorvTransportHandlers handlers) { m_wire->handlers = std::move(handlers); }

QCoro::Task<void> FakeJorvTransport::send(Json message) {
    // Keeps the wire alive in the coroutine frame, even if the transport is destroyed while this
    // send waits.
    auto wire = m_wire;
    if (wire->closed || wire->refuseSends) throw JorvFailure::serviceClosed();
    wire->sent.push_back(message);
    // Runs inside the send and before the hold is looked at, so a callback can set holdSends for
    // the very line it is given.
    if (wire->onSend) wire->onSend(message);
    if (wire->holdSends) {
        // A copy, so the test may replace or reset holdSends during the wait.
        auto hold = *wire->holdSends;
        auto waiting = hold.wait();
        co_await waiting;
    }
}

QCoro::Task<void> FakeJorvTransport::close() {
    m_wire->closed = true;
    ++m_wire->closeCalls;
    co_return;
}

FakeJorvService::FakeJorvService() {
    // The callback holds this, so the object must stay where it was built.
    wire->onSend = [this](const Json& line) {
        const std::string method = line.value("method", "");
        // "odd" is deliberately not a boolean; the controller has to turn it into false.
        if (method == "initialize") reply(line, Json{{"available", {{"sharing", true}, {"odd", 1}}}});
        if (method == "apps.list") reply(line, instances);
    };
}

void FakeJorvService::reply(const Json& request, Json value) {
    wire->push(Json{{"id", request["id"]}, {"ok", true}, {"value", std::move(value)}});
}

std::function<QCoro::Task<std::unique_ptr<JorvTransport>>()> FakeJorvService::launcher() const {
    auto shared = wire;
    return [shared]() -> QCoro::Task<std::unique_ptr<JorvTransport>> {
        std::unique_ptr<JorvTransport> transport = std::make_unique<FakeJorvTransport>(shared);
        co_return transport;
    };
}

JorvRuntimeFolder::JorvRuntimeFolder(bool withNode, bool withScript) : m_path(m_dir.path()) {
    QDir().mkpath(m_path + QStringLiteral("/bin"));
    QDir().mkpath(m_path + QStringLiteral("/JorvRuntime/jorv"));
    if (withNode) {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QFile::link(node, m_path + QStringLiteral("/bin/node"));
    }
    if (withScript) {
        QFile::link(sourceDir() + QStringLiteral("/standins/jorv-service/service.mjs"),
                    m_path + QStringLiteral("/JorvRuntime/jorv/service.mjs"));
    }
}

void JorvRuntimeFolder::control(const Json& control) const {
    writeFile(m_path + QStringLiteral("/standin-control.json"), dumpJsonBytes(control));
}

std::vector<Json> JorvRuntimeFolder::log() const {
    std::vector<Json> entries;
    const QByteArray bytes = readFile(m_path + QStringLiteral("/standin-log.jsonl"));
    for (const QByteArray& line : bytes.split('\n')) {
        // The newline after the last entry leaves an empty piece, which is not JSON.
        if (!line.isEmpty()) entries.push_back(parseJson(line));
    }
    return entries;
}

std::vector<Json> JorvRuntimeFolder::logged(const QString& method) const {
    std::vector<Json> found;
    for (const Json& entry : log()) {
        if (entry.value("method", "") == method.toStdString()) found.push_back(entry);
    }
    return found;
}

}  // namespace kelto::test
