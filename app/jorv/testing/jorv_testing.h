#pragma once

// Test equipment for the Jorv service code: a transport the test drives by
// hand, and temporary runtime folders holding the service stand-in.

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/jorv/jorv_completer.h"
#include "app/jorv/jorv_transport.h"
#include "engine/json.h"

namespace kelto::test {

// What the fake transport saw and how it behaves; shared with the test,
// which keeps it after the client took the transport.
struct FakeJorvWire {
    JorvTransportHandlers handlers;
    std::vector<Json> sent;
    bool closed = false;
    int closeCalls = 0;
    // The transport was destroyed: its owner let it go.
    bool released = false;
    // A send fails "SERVICE_CLOSED" once set.
    bool refuseSends = false;
    // Sends wait for this when set (a write that does not finish).
    std::optional<JorvCompleter<bool>> holdSends;
    // Called with each sent line (after it is recorded); may push replies.
    std::function<void(const Json&)> onSend;

    void push(Json message) { handlers.message(std::move(message)); }
    void error() { handlers.error(JorvFailure::pipeFailed()); }
    void end() { handlers.end(); }
    // The sent requests with this method.
    std::vector<Json> requests(const QString& method) const;
};

class FakeJorvTransport final : public JorvTransport {
public:
    explicit FakeJorvTransport(std::shared_ptr<FakeJorvWire> wire) : m_wire(std::move(wire)) {}
    ~FakeJorvTransport() override { m_wire->released = true; }
    void listen(JorvTransportHandlers handlers) override;
    QCoro::Task<void> send(Json message) override;
    QCoro::Task<void> close() override;

private:
    std::shared_ptr<FakeJorvWire> m_wire;
};

// A fake service on the scripted transport: answers "initialize" and
// "apps.list" at once, everything else only when the test says.
struct FakeJorvService {
    std::shared_ptr<FakeJorvWire> wire = std::make_shared<FakeJorvWire>();
    Json instances = Json::array({Json{{"id", "a"}}});

    FakeJorvService();
    void reply(const Json& request, Json value);
    std::function<QCoro::Task<std::unique_ptr<JorvTransport>>()> launcher() const;
};

// A runtime folder as the bundle has it: bin/node (a link to the machine's
// node) and JorvRuntime/jorv/service.mjs (a link to the stand-in).
class JorvRuntimeFolder {
public:
    explicit JorvRuntimeFolder(bool withNode = true, bool withScript = true);
    const QString& path() const { return m_path; }
    // The stand-in's steering file, written as given.
    void control(const Json& control) const;
    // The stand-in's log, one object per line.
    std::vector<Json> log() const;
    // Log entries of requests with this method.
    std::vector<Json> logged(const QString& method) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

}  // namespace kelto::test
