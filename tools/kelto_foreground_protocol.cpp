/*
 * Runs one foreground request from JSON text to JSON answer lines, with all outside effects
 * reached through callbacks. run passes the request to runChecked, which validates it strictly,
 * performs it and emits the success lines, and turns its failures into one error line. An acquire
 * is the long path: it emits "acquired", waits for a matching "complete" line while the lease is
 * held, then emits "released". maintenance reuses run for inspect and recover, capturing the line
 * as a return value.
 */
#include "tools/kelto_foreground_protocol.h"

#include <cerrno>
#include <unistd.h>

#include "tools/kelto_foreground_lease.h"
#include "tools/kelto_tool_json.h"

namespace kelto {

namespace {

// Thrown as plain enum values that do not derive from std::exception, so run needs a handler of
// its own for them.
enum class ProtocolFailure { InvalidRequest, SessionUnavailable };

using LeaseKind = KeltoForegroundLeaseError::Kind;

QString errorCode(LeaseKind kind) {
    switch (kind) {
        case LeaseKind::Busy: return QStringLiteral("desktop_foreground_busy");
        case LeaseKind::Interrupted: return QStringLiteral("desktop_foreground_interrupted");
        case LeaseKind::Unavailable: return QStringLiteral("desktop_foreground_unavailable");
        case LeaseKind::ConfirmationRequired: return QStringLiteral("desktop_foreground_confirmation_required");
        case LeaseKind::DriverRunning: return QStringLiteral("desktop_foreground_driver_running");
    }
    return QStringLiteral("desktop_foreground_unavailable");
}

QString errorCode(ProtocolFailure failure) {
    return failure == ProtocolFailure::InvalidRequest ? QStringLiteral("desktop_foreground_invalid_request")
                                                      : QStringLiteral("desktop_session_unavailable");
}

Json failureLine(const QString& code) { return Json{{"version", 1}, {"ok", false}, {"error", qStringToJson(code)}}; }

Json stateLine(const QString& state) { return Json{{"version", 1}, {"ok", true}, {"state", qStringToJson(state)}}; }

// An object parsed from at most `maxBytes`, or none.
std::optional<Json> parseObject(const QByteArray& bytes, qsizetype maxBytes) {
    // The limit is applied before parsing. Oversized input, malformed JSON and values other than
    // objects all come back as none.
    if (bytes.size() > maxBytes) return std::nullopt;
    try {
        Json value = parseJson(bytes);
        if (value.is_object()) return value;
    } catch (const JsonFormatError&) {
    }
    return std::nullopt;
}

bool hasExactKeys(const Json& object, std::initializer_list<const char*> keys) {
    // Equal counts plus every key present rule out extra keys, as long as the listed keys are
    // distinct. An "acquire" request with one additional member has size 2 against 1 and is
    // refused.
    if (object.size() != keys.size()) return false;
    for (const char* key : keys) {
        if (!object.contains(key)) return false;
    }
    return true;
}

void runChecked(const QByteArray& request, const KeltoForegroundProtocol::Callbacks& cb) {
    const auto parsed = parseObject(request, KeltoForegroundProtocol::kRequestMaxBytes);
    if (!parsed || !parsed->contains("operation") || !parsed->at("operation").is_string()) {
        throw ProtocolFailure::InvalidRequest;
    }
    const Json& object = *parsed;
    const std::string operation = object.at("operation").get<std::string>();
    const bool plain = operation == "status" || operation == "acquire" || operation == "inspect";
    // An unknown operation takes the second branch, where the comparison with "recover" refuses
    // it. After this check only the four known operations remain, each with its exact keys.
    if (plain ? !hasExactKeys(object, {"operation"})
              : operation != "recover" || !hasExactKeys(object, {"operation", "confirmed"})) {
        throw ProtocolFailure::InvalidRequest;
    }
    // Answered before the session, folder or lease is consulted, so it says nothing about whether
    // an acquire would succeed.
    if (operation == "status") {
        cb.output(Json{{"version", 1}, {"ok", true}, {"state", "ready"}, {"coordinator", "foreground-lease"}});
        return;
    }
    if (operation == "recover") {
        const Json& confirmed = object.at("confirmed");
        // Only the JSON value true counts; the string "true" is refused. This precedes the folder
        // callback, so an unconfirmed request touches nothing.
        if (!confirmed.is_boolean() || !confirmed.get<bool>()) {
            throw KeltoForegroundLeaseError(LeaseKind::ConfirmationRequired);
        }
    }
    // Tested before the lease is taken, so an unready session leaves no marker behind.
    if (operation == "acquire" && !cb.sessionReady()) throw ProtocolFailure::SessionUnavailable;
    const QString directory = cb.directory();
    if (operation == "inspect") {
        cb.output(stateLine(KeltoForegroundLease::rawValue(KeltoForegroundLease::inspect(directory))));
        return;
    }
    if (operation == "recover") {
        KeltoForegroundLease::recover(directory, true, cb.driverRunning);
        cb.output(stateLine(QStringLiteral("recovered")));
        return;
    }
    // A failure from here on drops the lease without completing it: its lock
    // is released and its marker stays, so the folder reads interrupted.
    KeltoForegroundLease lease = KeltoForegroundLease::acquire(directory);
    const std::string token = qStringToJson(lease.identifier());
    cb.output(Json{{"version", 1}, {"ok", true}, {"state", "acquired"}, {"token", token}});
    // Blocks with the lock held, so other processes see the lease as busy meanwhile. The end of
    // input gives none, which is handled below as an invalid request.
    const auto line = cb.receive();
    const auto complete = line ? parseObject(*line, KeltoForegroundProtocol::kLineMaxBytes) : std::nullopt;
    // The token must equal the one just issued, so a completion meant for an earlier lease is
    // refused.
    if (!complete || !hasExactKeys(*complete, {"operation", "token"}) || complete->at("operation") != "complete" ||
        complete->at("token") != token) {
        throw ProtocolFailure::InvalidRequest;
    }
    // Must succeed before "released" is emitted. If it throws, the caller gets an error line after
    // "acquired".
    lease.complete();
    cb.output(Json{{"version", 1}, {"ok", true}, {"state", "released"}, {"token", token}});
}

}  // namespace

void KeltoForegroundProtocol::run(const QByteArray& request, const Callbacks& callbacks) {
    QString code;
    try {
        // When this throws, the stack is unwound before a handler runs, so a lease held there has
        // dropped its lock by the time the failure line goes out.
        runChecked(request, callbacks);
        return;
    } catch (ProtocolFailure failure) {
        code = errorCode(failure);
    } catch (const KeltoForegroundLeaseError& e) {
        code = errorCode(e.kind());
    } catch (const std::exception&) {
        // A failure of the folder or the driver check, or any other.
        code = QStringLiteral("desktop_foreground_unavailable");
    }
    callbacks.output(failureLine(code));
}

Json KeltoForegroundProtocol::maintenance(const QByteArray& request, const std::function<QString()>& directory,
                                          const std::function<bool()>& driverRunning) {
    // Starts as the refusal, so early returns need no further work; the output callback below
    // replaces it with whatever run emits.
    Json answer = failureLine(errorCode(ProtocolFailure::InvalidRequest));
    const auto parsed = parseObject(request, kRequestMaxBytes);
    if (!parsed || !parsed->contains("operation") || !parsed->at("operation").is_string()) return answer;
    const std::string operation = parsed->at("operation").get<std::string>();
    if (operation != "inspect" && operation != "recover") return answer;
    Callbacks callbacks;
    callbacks.directory = directory;
    callbacks.driverRunning = driverRunning;
    // Inspect and recover never reach this callback or receive. The stubs keep every callback
    // callable, and a false session would stop an acquire before it took the lease.
    callbacks.sessionReady = [] { return false; };
    callbacks.receive = [] { return std::optional<QByteArray>(); };
    callbacks.output = [&answer](const Json& object) { answer = object; };
    run(request, callbacks);
    return answer;
}

std::optional<QByteArray> KeltoForegroundProtocol::receiveLine(int fd) {
    QByteArray line;
    while (true) {
        // Tested before each read: 512 bytes followed by a line feed are still returned, while a
        // 513th byte makes the next pass answer none.
        if (line.size() > kLineMaxBytes) return std::nullopt;
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // The end of input discards bytes already held, so a last line without its line feed does
        // not count.
        if (n <= 0) return std::nullopt;
        if (byte == '\n') return line;
        line.append(byte);
    }
}

void KeltoForegroundProtocol::emitLine(const Json& object, int fd) { tooljson::writeLine(object, fd); }

}  // namespace kelto
