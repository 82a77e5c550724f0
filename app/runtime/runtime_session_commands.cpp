// The one-shot command operations of RuntimeSessionController: each builds
// its request (keys in the protocol's order, "command" first), runs it on
// the command runner and reads its own result.

#include <QPointer>

#include "app/runtime/runtime_session_controller.h"
#include "app/ui/safe_asr_error_message.h"
#include "engine/diagnostics.h"
#include "engine/failure.h"
#include "engine/json_read.h"
#include "engine/json_lenient.h"
#include "engine/text.h"

namespace kelto {

namespace {

std::string s(const QString& text) { return text.toStdString(); }

// Starting from this object keeps "command" the first key; callers append their own fields
// afterwards.
Json command(const char* name) {
    Json request = Json::object();
    request["command"] = name;
    return request;
}

// No event gives false, so this one check covers a command that failed, timed out or was cancelled
// as well as a reply of another type. After a true result the event may be dereferenced.
bool hasType(const std::optional<Json>& event, const char* type) {
    return event && jsonread::string(*event, "type") == QLatin1String(type);
}

// The default time equals that of RuntimeCommandOptions; localOnly and audioRequest stay off
// unless the caller sets them.
RuntimeCommandOptions withEnvironment(RunEnvironment environment, qint64 timeoutMs = 15'000) {
    RuntimeCommandOptions options;
    options.environment = std::move(environment);
    options.timeoutMs = timeoutMs;
    return options;
}

QString statusOf(const Json& event) { return jsonread::string(event, "status"); }

const QString kTranscriptionUnanswered = QStringLiteral("语音转写已取消、超时或服务未响应，请重试。");
const QString kTranscriptionInvalid = QStringLiteral("语音服务返回了无效结果，请重试。");

}  // namespace

// The credentials reach the process through its environment; the request objects built below do
// not carry them.
RunEnvironment RuntimeSessionController::accountEnvironment(const RuntimeAccountAccess& access) const {
    return runenv::zemtrelRuntimeEnvironment(access.accessToken, access.apiKey, access.baseUrl,
                                             m_options.accountService);
}

QCoro::Task<std::optional<Json>> RuntimeSessionController::runCommand(Json request, RuntimeCommandOptions options) {
    // Hands on the runner's task without being a coroutine itself, so this controller is not
    // touched again while the command runs.
    return m_commands->run(std::move(request), std::move(options));
}

QCoro::Task<std::optional<Json>> RuntimeSessionController::syncRuntimeLogs(QString artifactDir, QString taskId,
                                                                           QString sessionId,
                                                                           RuntimeAccountAccess access) {
    // Without a folder there is nothing to sync, and no process is started.
    if (text::isBlank(artifactDir)) co_return std::nullopt;
    Json request = command("runtime_log_sync");
    request["artifactDir"] = s(artifactDir);
    // Empty ids are left out of the request, not sent as empty text.
    if (!taskId.isEmpty()) request["taskId"] = s(taskId);
    if (!sessionId.isEmpty()) request["sessionId"] = s(sessionId);
    request["clientVersion"] = "local";
    request["appVersion"] = "1.0.0_preview";
    request["limit"] = 500;
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access)));
    auto event = co_await running;
    if (!hasType(event, "runtime_log_sync")) co_return std::nullopt;
    co_return event;
}

// Gives an empty string on every failure it detects and for a null title alike, so a caller cannot
// tell these apart; the reasons go to the diagnostics.
QCoro::Task<QString> RuntimeSessionController::generateTitle(QString prompt, QString model,
                                                             RuntimeAccountAccess access) {
    Json request = command("generate_title");
    request["prompt"] = s(prompt);
    request["model"] = s(model);
    // Kept below the 15,000 ms the runner waits, which leaves about 3 seconds for starting the
    // process and for the runtime's own answer.
    request["timeoutMs"] = 12000;
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access)));
    const auto event = co_await running;
    if (!hasType(event, "generated_title")) {
        diagnostic(QStringLiteral("title generation skipped: no generated_title event"));
        // A reply of another type can still carry an error worth logging. The text passes through
        // redactErrorSecrets first, as the diagnostics should not receive credentials.
        if (event) {
            if (const auto error = jsonread::optText(*event, "error"))
                diagnostic(QStringLiteral("title generation failed: ") + redactErrorSecrets(*error));
        }
        co_return QString();
    }
    // An error beside a title is logged but does not discard the title.
    if (const auto error = jsonread::optText(*event, "error"))
        diagnostic(QStringLiteral("title generation failed: ") + redactErrorSecrets(*error));
    const Json* title = jsonread::member(*event, "title");
    // A title that is not a string is taken in its text form.
    co_return title && !title->is_null() ? text::trimmed(jsonTextForm(*title)) : QString();
}

QCoro::Task<Json> RuntimeSessionController::generateJorvAcceptancePlan(Json context, QString model,
                                                                       RuntimeAccountAccess access) {
    Json request = command("jorv_acceptance_plan");
    request["context"] = std::move(context);
    request["model"] = s(model);
    // Waits 65 seconds in place of the default 15.
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access), 65'000));
    auto event = co_await running;
    // Throws where most commands here return an empty result, so a caller that gets a value has an
    // event of the right type.
    if (!hasType(event, "jorv_acceptance_plan")) throw StateError(QStringLiteral("JORV_REVIEW_UNAVAILABLE"));
    co_return *event;
}

QCoro::Task<std::optional<qint64>> RuntimeSessionController::clearSessionMemory(QString workspaceRoot,
                                                                                QString sessionId) {
    Json request = command("memory_clear_session");
    request["workspaceRoot"] = s(workspaceRoot);
    request["sessionId"] = s(sessionId);
    // Empty options mean no account variables and the default time, as for the other memory
    // commands.
    auto running = runCommand(std::move(request), {});
    const auto event = co_await running;
    // Nothing means the command failed, while 0 means it ran and reported no deletions.
    if (!hasType(event, "memory_clear_session")) co_return std::nullopt;
    co_return jsonread::lenientInt(*event, "deleted");
}

QCoro::Task<bool> RuntimeSessionController::deleteMemory(QString workspaceRoot, QString memoryId, QString sessionId) {
    Json request = command("memory_delete");
    request["workspaceRoot"] = s(workspaceRoot);
    request["memoryId"] = s(memoryId);
    request["sessionId"] = s(sessionId);
    auto running = runCommand(std::move(request), {});
    const auto event = co_await running;
    // Compared with true because the flag is optional: an absent "deleted" counts as not deleted.
    co_return hasType(event, "memory_delete") && jsonread::optBool(*event, "deleted") == true;
}

QCoro::Task<RuntimeNativeAvailability> RuntimeSessionController::loadNativeAvailability() {
    RuntimeCommandOptions options;
    // Restricts the command to the local allow-list, and no account environment is set for it.
    options.localOnly = true;
    auto running = runCommand(command("native_capabilities"), options);
    const auto event = co_await running;
    // No usable reply gives the probe-failed value with its reason. A reply of the right type
    // without the availability object gives unset fields and no reason instead.
    if (!hasType(event, "native_capabilities")) co_return RuntimeNativeAvailability::probeFailed();
    const Json* availability = jsonread::object(*event, "native_availability");
    co_return RuntimeNativeAvailability::fromJson(availability ? *availability : Json::object());
}

QCoro::Task<bool> RuntimeSessionController::pingModel(QString model, RuntimeAccountAccess access) {
    Json request = command("model_ping");
    request["model"] = s(model);
    // Again below the runner's 15,000 ms, so a slow model can be reported by the runtime before
    // the process is given up.
    request["timeoutMs"] = 10000;
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access)));
    const auto event = co_await running;
    co_return hasType(event, "model_ping") && statusOf(*event) == QLatin1String("ok");
}

QCoro::Task<std::optional<qint64>> RuntimeSessionController::reloadSkills(std::optional<QString> extensionOwner) {
    RunEnvironment env;
    // The variable is set to empty text, not left out, when there is no owner.
    env.set(QStringLiteral("KELTO_EXTENSION_OWNER"), extensionOwner.value_or(QString()));
    auto running = runCommand(command("reload_skills"), withEnvironment(env));
    const auto event = co_await running;
    // A count is read only from a reply that also says "ok"; any other status gives nothing, which
    // differs from a count of 0.
    if (!hasType(event, "reload_skills") || statusOf(*event) != QLatin1String("ok")) co_return std::nullopt;
    co_return jsonread::lenientInt(*event, "skill_count");
}

QCoro::Task<bool> RuntimeSessionController::controlPursuitGoal(QString workspaceRoot, QString sessionId, QString action,
                                                               QString reason, RuntimeAccountAccess access) {
    Json request = command("goal_control");
    request["workspaceRoot"] = s(workspaceRoot);
    request["sessionId"] = s(sessionId);
    request["action"] = s(action);
    request["reason"] = s(reason);
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access)));
    const auto event = co_await running;
    if (!hasType(event, "goal_control")) co_return false;
    const QString status = statusOf(*event);
    // The status is not compared with the requested action: a reply of "complete" to a request to
    // pause also counts as success, and so does "missing".
    co_return status == QLatin1String("paused") || status == QLatin1String("complete") ||
        status == QLatin1String("missing");
}

// Returns the trimmed text or throws a StateError with a message. Three cases are kept apart: no
// event at all, an "asr_error" with the service's own text, and a reply that cannot be used.
QCoro::Task<QString> RuntimeSessionController::transcribeAudio(QString audioPath, RuntimeAccountAccess access) {
    Json request = command("transcribe_audio");
    request["audioPath"] = s(audioPath);
    request["model"] = "auto";
    // Absent credentials become empty text before the environment is built, so accountEnvironment
    // receives a value for both.
    access.accessToken = access.accessToken.value_or(QString());
    access.apiKey = access.apiKey.value_or(QString());
    RuntimeCommandOptions options = withEnvironment(accountEnvironment(access), 75'000);
    // The branch on "asr_error" below reads events of this same type, so the two strings have to
    // change together.
    options.acceptedErrorType = QStringLiteral("asr_error");
    // Puts the command among those that cancelAudioTranscription ends.
    options.audioRequest = true;
    auto running = runCommand(std::move(request), options);
    const auto event = co_await running;
    if (!event) throw StateError(kTranscriptionUnanswered);
    const QString type = jsonread::string(*event, "type");
    if (type == QLatin1String("asr_error")) {
        const Json* error = jsonread::member(*event, "error");
        // The error is passed on in its text form, with a fixed message when it is absent or null.
        throw StateError(error && !error->is_null() ? jsonTextForm(*error) : QStringLiteral("ASR failed"));
    }
    if (type == QLatin1String("asr_result")) {
        // An "asr_result" without a usable text falls through to the same exception as an unknown
        // event type.
        if (const auto text = jsonread::optString(*event, "text")) co_return text::trimmed(*text);
    }
    throw StateError(kTranscriptionInvalid);
}

// A transcription ended this way gets no event, so the waiting transcribeAudio throws
// kTranscriptionUnanswered.
void RuntimeSessionController::cancelAudioTranscription() { m_commands->cancelAudio(); }

QCoro::Task<std::optional<RuntimeMemorySummary>> RuntimeSessionController::loadMemorySummary(QString workspaceRoot,
                                                                                             QString sessionId,
                                                                                             QString model) {
    Json request = command("memory_summary");
    request["workspaceRoot"] = s(workspaceRoot);
    request["sessionId"] = s(sessionId);
    request["model"] = s(model);
    request["limit"] = 80;
    request["focusLimit"] = 8;
    auto running = runCommand(std::move(request), {});
    const auto event = co_await running;
    if (!event) co_return std::nullopt;
    // The type check is left to fromEvent, which gives nothing for any other event; hence no
    // hasType here.
    co_return RuntimeMemorySummary::fromEvent(*event);
}

QCoro::Task<std::optional<RuntimeInfo>> RuntimeSessionController::loadRuntimeInfo(
    RuntimeAccountAccess access, std::optional<QString> accountOwnerKey) {
    // The scope serves twice: it is the key under which callers share a load, and the label the
    // fetched snapshot is stored with.
    const QString scope = RuntimeInformationCache::scopeKey(access.accessToken, access.apiKey, access.baseUrl,
                                                            accountOwnerKey, m_options.accountService);
    // The loader is handed to the cache, so it holds a guarded pointer and copies of its arguments
    // instead of relying on this call's frame.
    QPointer<RuntimeSessionController> self(this);
    auto loading = m_information.load(scope, [self, access, scope](qint64 generation) {
        // The inner lambda captures nothing, which matters because it is destroyed at once while
        // its coroutine may still be waiting to run.
        if (!self) return []() -> QCoro::Task<std::optional<RuntimeInfo>> { co_return std::nullopt; }();
        return self->fetchRuntimeInfo(access, scope, generation);
    });
    std::optional<RuntimeInfo> info = co_await loading;
    co_return info;
}

QCoro::Task<std::optional<RuntimeInfo>> RuntimeSessionController::fetchRuntimeInfo(RuntimeAccountAccess access,
                                                                                   QString scope, qint64 generation) {
    QPointer<RuntimeSessionController> self(this);
    Json request = command("runtime_info");
    request["model"] = "auto";
    request["includeLocalCapabilities"] = true;
    auto running = runCommand(std::move(request), withEnvironment(accountEnvironment(access)));
    const auto event = co_await running;
    // The order counts: self has to be checked before the members are read, and all of it before
    // the cache is changed. If this load began as generation 4 and invalidate has since made it 5,
    // the reply is dropped and cannot put back a snapshot of the previous account.
    if (!self || m_disposed || m_information.generation() != generation) co_return std::nullopt;
    if (!hasType(event, "runtime_info")) co_return std::nullopt;
    if (const Json* snapshot = jsonread::object(*event, "catalog_snapshot")) {
        m_information.storeSnapshot(*snapshot, scope);
    } else {
        // A reply without a snapshot removes the one held for this scope, so a later run does not
        // reuse a catalog the runtime no longer reports.
        m_information.clearSnapshotFor(scope);
    }
    // An absent flag counts as no, and nothing is prewarmed.
    if (jsonread::optBool(*event, "catalog_available") == true) {
        auto warming = prewarm();
        Q_UNUSED(warming);  // runs on by itself and reports nothing
    }
    // Read last, so the snapshot is kept even if a wrongly typed number makes the event itself
    // give nothing.
    co_return RuntimeInfo::fromEvent(*event);
}

}  // namespace kelto
