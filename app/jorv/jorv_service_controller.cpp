/*
 * Runs the service client for one account at a time: activate() lets the previous client go, reads
 * the key, launches a transport, initializes it and loads the instance list, after which call()
 * passes requests through. m_generation ties this together: activate() and shutdown() raise it,
 * and coroutines compare it after a wait to learn whether they were overtaken. Clients being
 * closed are tracked in m_closes, and a new activation waits for them before it launches.
 * changed() announces new state, and events() carries service events and the controller's own.
 */
#include "app/jorv/jorv_service_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <exception>
#include <utility>
#include <vector>

#include "app/accounts/storage_paths.h"
#include "app/jorv/process_jorv_transport.h"
#include "engine/clock.h"
#include "engine/detach.h"

namespace kelto {

namespace {

const QString kGenericFailure = QStringLiteral("无法启动应用服务，请检查钥匙串或安装包后重试。");
const QString kServiceStopped = QStringLiteral("应用运行服务已停止，请重试。");

Json eventNamed(const char* name) {
    Json event = Json::object();
    event["event"] = name;
    return event;
}

// Empty for a missing or non-string field, so a malformed event matches none of the names compared
// below.
QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return jsonToQString(it->get_ref<const std::string&>());
}

// The resolved real path when it exists, else the absolute path.
QString comparablePath(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

}  // namespace

JorvServiceController::JorvServiceController(Messenger* messenger, Options options, QObject* parent)
    : QObject(parent),
      m_native(messenger),
      m_keys(QString::fromLatin1(kKeysChannel), messenger, ChannelSide::Interface),
      m_launch(std::move(options.launch)),
      m_vault(std::move(options.vault)) {
    // Either option may be empty; the defaults launch a real process and use the profile folder of
    // the scope.
    if (!m_launch) m_launch = [] { return ProcessJorvTransport::launch(); };
    if (!m_vault) m_vault = &JorvServiceController::defaultVaultFolder;
}

// NOLINTNEXTLINE(bugprone-exception-escape): completing a close's waiters throws only when memory runs out
JorvServiceController::~JorvServiceController() { dispose(); }

// The folder is created before it is resolved, because canonicalFilePath() gives an empty string
// for a path that does not exist.
QString JorvServiceController::defaultVaultFolder(const QString& scope) {
    const QString folder = appDataPath() + QStringLiteral("/profiles/v2/") + scope + QStringLiteral("/jorv");
    createPrivateFolders(folder);
    return QFileInfo(folder).canonicalFilePath();
}

qint64 JorvServiceController::timeoutFor(const QString& method) {
    static const QStringList kLong = {
        QStringLiteral("jorv_inspect"),     QStringLiteral("jorv_prepare"),   QStringLiteral("jorv_check"),
        QStringLiteral("jorv_preview"),     QStringLiteral("jorv_replay"),    QStringLiteral("jorv_deliver"),
        QStringLiteral("acceptance.check"), QStringLiteral("studio.preview"),
    };
    // The prefix covers "maintenance.backup" and "maintenance.restore", the names maintain()
    // builds. "apps.list" matches neither test and gets kCallTimeoutMs.
    if (kLong.contains(method) || method.startsWith(QLatin1String("maintenance."))) return kLongCallTimeoutMs;
    return kCallTimeoutMs;
}

// Silent once disposed, so the shutdown that dispose() runs emits no changed().
void JorvServiceController::notify() {
    if (!m_disposed) emit changed();
}

// Queued, so slots run only after the posting code has returned to the event loop and its state
// changes are in place. Qt discards the queued call if this object is destroyed first.
void JorvServiceController::post(Json event) {
    if (m_eventsClosed) return;
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { emit events(event); }, Qt::QueuedConnection);
}

// Closes a client in the background; null is ignored. The completer enters m_closes before the
// close starts, so closesInFlight() counts it at once. The coroutine holds its own share of the
// client, which keeps it alive until close() ends even if the controller goes first.
void JorvServiceController::letGo(std::shared_ptr<JorvClient> client) {
    if (!client) return;
    JorvCompleter<bool> closed;
    m_closes.push_back(closed);
    // A close never fails: it drops what it ends with.
    auto run = [](std::shared_ptr<JorvClient> client, JorvCompleter<bool> closed) -> QCoro::Task<void> {
        auto closing = client->close();
        co_await closing;
        closed.complete(true);
    };
    detach(run(std::move(client), closed), QStringLiteral("Jorv service close"));
}

// Drops finished closes and returns a copy. Completers share their state, so the copy still sees
// each close end, while m_closes is free to change during the wait.
std::vector<JorvCompleter<bool>> JorvServiceController::closesInFlight() {
    std::erase_if(m_closes, [](const JorvCompleter<bool>& close) { return close.isCompleted(); });
    return m_closes;
}

// Waiting one after another takes no longer than the slowest close, since a completed one returns
// at once. The vector is taken by value so that the loop owns it across its suspensions.
QCoro::Task<void> JorvServiceController::waitFor(std::vector<JorvCompleter<bool>> closes) {
    for (const auto& close : closes) {
        auto waiting = close.wait();
        co_await waiting;
    }
}

// Switches to an account, or signs out when there is no identity. All state is switched before the
// final co_await: by then the old client is out of reach of call(), the new scope is set and
// listeners have been told. Giving the same identity again restarts the service.
QCoro::Task<void> JorvServiceController::activate(std::optional<AccountStorageIdentity> identity, qint64 generation) {
    if (m_disposed) co_return;
    const qint64 token = ++m_generation;
    // The member is emptied before the hook runs, so the hook is not run twice. A pending
    // loadKey() then ends with SESSION_CHANGED instead of waiting for its timeout.
    if (auto cancel = std::exchange(m_cancelKey, {})) cancel();

    m_scope = identity ? std::optional<QString>(identity->key()) : std::nullopt;
    // Binding starts now, but activationBody() asks for the result only after the launch. The
    // completer keeps the answer or the error until then.
    JorvCompleter<bool> binding;
    auto bind = [](JorvNativeChannel* native, std::optional<QString> scope,
                   JorvCompleter<bool> binding) -> QCoro::Task<void> {
        try {
            auto binding_ = native->bind(std::move(scope));
            binding.complete(co_await binding_);
        } catch (...) {
            binding.fail(std::current_exception());
        }
    };
    auto binding_ = bind(&m_native, m_scope, binding);
    Q_UNUSED(binding_);
    QPointer<JorvServiceController> self(this);
    m_native.setNotificationOpenHandler([self](const Json& message) {
        // A notification opened before the service is ready is dropped, not kept for later.
        if (!self || self->m_disposed || self->m_status != QLatin1String("ready")) return;
        if (!self->m_scope || textOf(message, "scope") != *self->m_scope) return;
        Json event = eventNamed("notification.open");
        event["value"] = message;
        self->post(std::move(event));
    });

    // Cleared before notify(), so slots do not see the old account's instances under the new
    // scope.
    m_available = Json::object();
    m_instances = Json::array();
    m_message.reset();
    m_status = identity ? QStringLiteral("starting") : QStringLiteral("signedOut");
    post(eventNamed("account.changed"));
    notify();

    // Only one of the two holds a client at a time: it moves from m_startingClient to m_client
    // once "initialize" has answered.
    std::shared_ptr<JorvClient> previous = m_client ? m_client : m_startingClient;
    m_client.reset();
    m_startingClient.reset();
    disconnect(m_clientEvents);

    auto body = activationBody(token, std::move(identity), generation, std::move(previous), binding);
    co_await body;
}

// The slow part of activation, in a fixed order: old client closed, key, vault folder, launch,
// bind result, "initialize", instance list. When overtaken during a wait it returns without
// touching the state, which then belongs to the newer activation or shutdown.
QCoro::Task<void> JorvServiceController::activationBody(qint64 token, std::optional<AccountStorageIdentity> identity,
                                                        qint64 generation, std::shared_ptr<JorvClient> previous,
                                                        JorvCompleter<bool> binding) {
    QPointer<JorvServiceController> self(this);
    letGo(std::move(previous));
    // Includes closes begun by earlier activations, so no new service is launched while one of
    // those clients is still closing.
    auto closing = waitFor(closesInFlight());
    co_await closing;
    // Signing out ends here, with the old client closed.
    if (!self || !isCurrent(token) || !identity) co_return;

    const QString scope = identity->key();
    std::shared_ptr<JorvClient> client;
    std::exception_ptr failure;
    try {
        auto reading = loadKey(scope);
        Json answer = co_await reading;
        if (!self || !isCurrent(token)) co_return;
        const auto key = answer.is_object() ? answer.find("key") : answer.end();
        const auto deviceId = answer.is_object() ? answer.find("deviceId") : answer.end();
        // is_object() is tested first because the two iterators mean nothing for any other kind of
        // answer.
        if (!answer.is_object() || key == answer.end() || !key->is_string() || deviceId == answer.end() ||
            !deviceId->is_string() || deviceId->get_ref<const std::string&>().empty())
            throw JorvFailure::keyUnavailable();
        const QByteArray keyText = QByteArray::fromStdString(key->get_ref<const std::string&>());
        // Strict decoding: without the abort flag Qt skips illegal characters, and damaged text
        // could still yield bytes.
        const auto decoded = QByteArray::fromBase64Encoding(keyText, QByteArray::AbortOnBase64DecodingErrors);
        // Text that is not Base64 is not a key-channel answer we know: the generic failure.
        if (!decoded) throw FormatError(QStringLiteral("the vault key is not Base64"));
        // 32 bytes are 44 Base64 characters with padding: ten full groups of four give 30 bytes
        // and the last group, ending in "=", gives 2.
        if (decoded.decoded.size() != 32) throw JorvFailure::keyUnavailable();

        const QString vault = m_vault(scope);
        if (!isCurrent(token)) co_return;

        auto launching = m_launch();
        auto transport = co_await launching;
        // Overtaken while it started: it was told nothing, so it is ended at
        // once, not closed politely on a clock nobody may be running.
        if (!self || !isCurrent(token)) co_return;
        client = std::make_shared<JorvClient>(std::move(transport));
        // Kept here so that activate() or shutdown() can close the client while "initialize" is
        // still pending.
        m_startingClient = client;

        // A missing native end gives false and activation goes on; any other bind error is
        // rethrown here and fails it.
        auto bound = binding.wait();
        const bool nativeNotifications = co_await bound;
        if (!self) co_return;
        if (!isCurrent(token)) {
            letGo(client);
            co_return;
        }

        Json params = Json::object();
        // `generation` is the caller's number and is passed on as it came; `token` is the
        // controller's own counter and is not sent.
        params["account"] = Json{{"accountId", scope.toStdString()},
                                 {"deviceId", deviceId->get_ref<const std::string&>()},
                                 {"generation", generation}};
        params["vaultPath"] = vault.toStdString();
        params["key"] = keyText.toStdString();
        // The wire value the service knows for this host.
        params["host"] = Json{{"kind", "macos"}, {"version", "1.0.0"}, {"nativeNotifications", nativeNotifications}};
        auto initializing = client->call(QStringLiteral("initialize"), std::move(params));
        const Json initialized = co_await initializing;
        if (!self) co_return;
        if (!isCurrent(token)) {
            letGo(client);
            co_return;
        }
        // "available" is optional: without it m_available stays the empty object set by
        // activate().
        if (initialized.is_object()) {
            const auto available = initialized.find("available");
            if (available != initialized.end() && available->is_object()) {
                Json names = Json::object();
                // Only a literal true counts: {"a": true, "b": 1} becomes {"a": true, "b": false}.
                for (const auto& [name, value] : available->items()) names[name] = value == Json(true);
                m_available = std::move(names);
            }
        }

        m_client = client;
        m_startingClient.reset();
        // Weak, because the connection belongs to the client: a shared_ptr captured in its slot
        // would make the client keep itself alive.
        std::weak_ptr<JorvClient> weak = client;
        m_clientEvents = connect(client.get(), &JorvClient::event, this, [this, weak, token](const Json& event) {
            if (auto forwarded = weak.lock()) forward(forwarded, token, event);
        });
        // Set before refresh(), which goes through call(), and call() refuses any other status.
        m_status = QStringLiteral("ready");
        auto refreshing = refresh();
        co_await refreshing;
        if (!self) co_return;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // Still null if the failure came before the launch, which letGo() ignores.
        letGo(client);
        // Compared first, because a newer activation may have put its own client there during the
        // wait.
        if (m_startingClient == client) m_startingClient.reset();
        if (isCurrent(token)) {
            if (m_client == client) disconnect(m_clientEvents);
            m_client.reset();
            m_status = QStringLiteral("failed");
            try {
                // Rethrown to sort it by type: a JorvFailure shows its code, such as KEY_TIMEOUT,
                // and anything else the generic text.
                std::rethrow_exception(failure);
            } catch (const JorvFailure& jorv) {
                m_message = jorv.toString();
            } catch (const std::exception&) {
                m_message = kGenericFailure;
            }
        }
    }
    if (isCurrent(token)) notify();
}

// Timer, cancel hook and channel read race to settle `done`. The first one wins and the others
// have no effect, so a key that arrives after the timeout is dropped.
QCoro::Task<Json> JorvServiceController::loadKey(QString scope) {
    JorvCompleter<Json> done;
    Timer timer =
        Clock::current().singleShot(kKeyTimeoutMs, [done]() mutable { done.fail(JorvFailure::keyTimeout()); });
    // The shared pointer also serves as an identity: m_keyHook == hook after the wait means no
    // later loadKey() has taken over, so an older one does not clear a newer one's cancel.
    auto hook = std::make_shared<std::function<void()>>([done]() mutable { done.fail(JorvFailure::sessionChanged()); });
    m_cancelKey = [hook] { (*hook)(); };
    auto read = [](MethodChannel keys, QString scope, JorvCompleter<Json> done) -> QCoro::Task<void> {
        try {
            Json arguments = Json{{"scope", scope.toStdString()}};
            auto invoking = keys.invokeMethod(QStringLiteral("readOrCreate"), arguments);
            Json answer = co_await invoking;
            if (answer.is_null()) throw JorvFailure::keyUnavailable();
            done.complete(std::move(answer));
        } catch (...) {
            done.fail(std::current_exception());
        }
    };
    auto reading = read(m_keys, scope, done);
    Q_UNUSED(reading);
    m_keyHook = hook;

    QPointer<JorvServiceController> self(this);
    std::exception_ptr error;
    Json answer;
    try {
        // take() moves the key answer out of the shared state instead of copying it.
        auto waiting = done.take();
        answer = co_await waiting;
    } catch (...) {
        // Held back so that the timer and the hook are cleared on both outcomes before the error
        // goes on.
        error = std::current_exception();
    }
    timer.cancel();
    if (self && m_keyHook == hook) {
        m_keyHook.reset();
        m_cancelKey = {};
    }
    if (error) std::rethrow_exception(error);
    co_return answer;
}

// Drops events of a client that has been replaced. The rest are posted to listeners unchanged, and
// three event names are then also handled here.
void JorvServiceController::forward(const std::shared_ptr<JorvClient>& client, qint64 token, const Json& event) {
    if (!isCurrent(token) || m_client != client) return;
    post(event);
    const QString name = textOf(event, "event");
    if (name == QLatin1String("native.notification")) {
        const auto value = event.find("value");
        if (value != event.end() && value->is_object()) {
            detach(deliverNotification(client, value->value("requestRef", Json()), token),
                   QStringLiteral("Jorv notification delivery"));
        }
    } else if (name == QLatin1String("service.failed")) {
        // m_client stays set; it is the status that makes call() refuse from now on.
        m_status = QStringLiteral("failed");
        m_message = kServiceStopped;
        m_instances = Json::array();
        notify();
        letGo(client);
    } else if (name == QLatin1String("changed")) {
        // The QPointer is a parameter, not a capture, because captures live in the lambda object
        // and would be gone when the coroutine resumes.
        auto refreshing = [](QPointer<JorvServiceController> self) -> QCoro::Task<void> {
            if (!self) co_return;
            try {
                auto task = self->refresh();
                co_await task;
            } catch (const std::exception&) {
                // The list stays as it was; the next change or activation reloads it.
            }
        };
        auto running = refreshing(this);
        Q_UNUSED(running);
    }
}

// Claims the request at the service, has the platform schedule it and reports the status back. A
// claim that is not an object ends it without a report. If a step throws, the first report
// included, one attempt is made to report "failed", provided the activation is still current.
QCoro::Task<void> JorvServiceController::deliverNotification(std::shared_ptr<JorvClient> client, Json requestRef,
                                                             qint64 token) {
    QPointer<JorvServiceController> self(this);
    const auto current = [&] { return self && self->isCurrent(token); };
    bool failed = false;
    try {
        auto claiming = client->call(QStringLiteral("notifications.nativeClaim"), Json{{"requestRef", requestRef}});
        const Json claimed = co_await claiming;
        if (!current() || !claimed.is_object()) co_return;
        auto scheduling = m_native.call(QStringLiteral("notifications.schedule"), claimed);
        const Json scheduled = co_await scheduling;
        if (!current()) co_return;
        // A reply without "status" is reported as failed. That includes a null reply, which the
        // native channel turns into {}.
        const auto status = scheduled.find("status");
        Json params =
            Json{{"requestRef", requestRef}, {"status", status == scheduled.end() ? Json("failed") : *status}};
        auto completing = client->call(QStringLiteral("notifications.nativeComplete"), std::move(params));
        co_await completing;
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed || !current()) co_return;
    try {
        auto completing = client->call(QStringLiteral("notifications.nativeComplete"),
                                       Json{{"requestRef", requestRef}, {"status", "failed"}});
        co_await completing;
    } catch (const std::exception&) {
        // Nothing more to tell the service.
    }
}

// Notes client and generation before the wait and compares them after it, so an answer that
// arrives after an account switch becomes SESSION_CHANGED and is not taken for the new account's.
QCoro::Task<Json> JorvServiceController::call(QString method, Json params) {
    const auto client = m_client;
    const qint64 generation = m_generation;
    if (m_disposed || !client || m_status != QLatin1String("ready")) throw JorvFailure::sessionUnavailable();
    QPointer<JorvServiceController> self(this);
    auto calling = client->call(method, std::move(params), timeoutFor(method));
    Json value = co_await calling;
    // `self` comes first, since the members may be read only while the object exists.
    if (!self || m_disposed || m_generation != generation || m_client != client) throw JorvFailure::sessionChanged();
    co_return value;
}

QCoro::Task<void> JorvServiceController::refresh() {
    // The latest refresh wins: if run 2 starts while run 1 is waiting, the answer to run 1 is
    // dropped whichever arrives first.
    const qint64 mine = ++m_refreshGeneration;
    QPointer<JorvServiceController> self(this);
    auto listing = call(QStringLiteral("apps.list"), Json{{"includeArchived", true}});
    Json answer = co_await listing;
    if (!self || m_refreshGeneration != mine) co_return;
    if (!answer.is_array()) throw JorvFailure::invalidLibrary();
    // The whole list is checked before m_instances is replaced, so one bad item leaves the old
    // list in place.
    for (const Json& item : answer) {
        if (!item.is_object()) throw JorvFailure::invalidLibrary();
    }
    m_instances = std::move(answer);
    notify();
}

QCoro::Task<Json> JorvServiceController::maintain(QString operation, QString destination,
                                                  std::optional<QString> source) {
    // Checked before anything else, because the operation becomes part of the method name and the
    // key is sent with it.
    if (operation != QLatin1String("backup") && operation != QLatin1String("restore"))
        throw JorvFailure::maintenanceDenied();
    const auto scope = m_scope;
    const qint64 generation = m_generation;
    if (!scope || m_status != QLatin1String("ready") || m_disposed) throw JorvFailure::sessionUnavailable();
    QPointer<JorvServiceController> self(this);
    // Registers a cancel hook as it does for activation, so activate() or shutdown() ends this
    // wait too.
    auto reading = loadKey(*scope);
    Json keyAnswer = co_await reading;
    if (!self || m_disposed || m_generation != generation || m_scope != scope) throw JorvFailure::sessionChanged();

    Json params = Json::object();
    params["destination"] = destination.toStdString();
    params["key"] = keyAnswer.is_object() ? keyAnswer.value("key", Json("")) : Json("");
    keyAnswer = Json();
    if (source) params["source"] = source->toStdString();
    std::exception_ptr error;
    Json answer;
    try {
        auto calling = call(QStringLiteral("maintenance.") + operation, params);
        answer = co_await calling;
    } catch (...) {
        error = std::current_exception();
    }
    // The key is not kept past the call, whatever its outcome.
    params["key"] = "";
    if (error) std::rethrow_exception(error);
    // A missing field reads as null and fails its comparison. An answer saying that the active
    // vault changed is rejected, for a restore as well.
    const bool valid = answer.is_object() && answer.value("state", Json()) == Json("succeeded") &&
                       answer.value("operation", Json()) == Json(operation.toStdString()) &&
                       answer.value("encrypted", Json()) == Json(true) &&
                       answer.value("activeVaultChanged", Json()) == Json(false) && answer.contains("path") &&
                       answer["path"].is_string();
    if (!valid) throw JorvFailure::invalidMaintenanceResult();
    co_return answer;
}

// Stops the service and finishes once the closes in flight have ended. Unless the controller is
// disposed, a later activate() can start it again.
QCoro::Task<void> JorvServiceController::shutdown() {
    ++m_generation;
    if (auto cancel = std::exchange(m_cancelKey, {})) cancel();
    m_keyHook.reset();
    std::shared_ptr<JorvClient> client = m_client ? m_client : m_startingClient;
    m_client.reset();
    m_startingClient.reset();
    // The scope is cleared inside this call, so "notification.open" is refused even before the
    // platform answers.
    auto unbinding = m_native.bind(std::nullopt);
    detach(std::move(unbinding), QStringLiteral("Jorv native unbind"));
    m_status = QStringLiteral("stopped");
    m_instances = Json::array();
    post(eventNamed("account.changed"));
    notify();
    disconnect(m_clientEvents);
    letGo(std::move(client));
    auto closing = waitFor(closesInFlight());
    co_await closing;
}

bool JorvServiceController::isManagedWorkspace(const QString& path) const {
    if (!m_scope) return false;
    QString vault;
    try {
        vault = m_vault(*m_scope);
    } catch (const std::exception&) {
        return false;
    }
    // Both sides are resolved first, so a symlink into the apps folder counts as inside it.
    const QString apps = comparablePath(vault + QStringLiteral("/apps"));
    const QString folder = comparablePath(path);
    // The added slash keeps siblings out: with /v/apps as the folder, /v/apps/a matches and
    // /v/apps2 does not.
    return folder == apps || folder.startsWith(apps + QLatin1Char('/'));
}

void JorvServiceController::dispose() {
    if (m_disposed) return;
    // Set before shutdown() runs, so its notify() stays silent and activate() returns at once from
    // now on.
    m_disposed = true;
    auto shutting = shutdown();
    m_eventsClosed = true;
    // shutdown() has already run up to its wait for the closes and touches no member after it, so
    // it may outlive the controller.
    detach(std::move(shutting), QStringLiteral("Jorv service shutdown"));
}

}  // namespace kelto
