/*
 * Provides a Jorv service, window center and shared channel that log their calls, plus the factory
 * that makes them. The service keeps a status that activate and shutdown change, and call answers
 * only while that status is ready. Both changes also post an account.changed event, which reaches
 * the handler through the event loop and not during the call. The factory keeps what a test needs
 * to drive the other side: the service pointer, the window callbacks and the credential loader.
 */
#include "app/shell/testing/recording_jorv.h"

#include <QCoreApplication>

#include "engine/failure.h"

namespace kelto::test {

namespace {

QString orNone(const std::optional<QString>& text) { return text ? *text : QStringLiteral("none"); }

class RecordingWindowCenter final : public JorvWindowCenterPort {
public:
    RecordingWindowCenter(std::shared_ptr<QStringList> log, JorvWindowCenterCallbacks* sink)
        : m_log(std::move(log)), m_sink(sink) {}
    // Logged from the destructor, so the entry marks when the owner really let go of the object.
    ~RecordingWindowCenter() override { m_log->append("windowCenter.dispose"); }

    // The callbacks go into storage that belongs to the factory, where a test can invoke them.
    // That storage must therefore still exist whenever this is called.
    void setCallbacks(JorvWindowCenterCallbacks callbacks) override {
        m_log->append("windowCenter.setCallbacks");
        *m_sink = std::move(callbacks);
    }
    void focusMain() override { m_log->append("windowCenter.focusMain"); }
    QCoro::Task<void> openApp(QString instanceId) override {
        m_log->append("windowCenter.openApp " + instanceId);
        co_return;
    }
    void showHome() override { m_log->append("windowCenter.showHome"); }

private:
    std::shared_ptr<QStringList> m_log;
    JorvWindowCenterCallbacks* m_sink;
};

class RecordingSharedChannel final : public JorvSharedChannelPort {
public:
    explicit RecordingSharedChannel(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    ~RecordingSharedChannel() override { m_log->append("channel.dispose"); }

    void bind(const std::optional<QString>& key, const std::optional<QString>& subject) override {
        m_log->append("channel.bind " + orNone(key) + " " + orNone(subject));
    }

private:
    std::shared_ptr<QStringList> m_log;
};

}  // namespace

// An identity makes the service ready with its key as scope; none makes it signedOut with an empty
// scope. Both are set before the event is posted, so a handler reads the new values.
void RecordingJorvService::activate(const std::optional<AccountStorageIdentity>& identity, qint64 generation) {
    m_log->append("service.activate " + (identity ? identity->key() : QStringLiteral("none")) + " " +
                  QString::number(generation));
    statusText = identity ? QStringLiteral("ready") : QStringLiteral("signedOut");
    scopeText = identity ? identity->key() : QString();
    post(Json{{"event", "account.changed"}});
}

QCoro::Task<Json> RecordingJorvService::call(QString method, Json args) {
    m_log->append("service.call " + method + " " + QString::fromStdString(args.dump()));
    // The refused call is already in the log at this point, and the failure surfaces when the
    // caller awaits the task.
    if (statusText != QLatin1String("ready")) throw Failure(QStringLiteral("SESSION_UNAVAILABLE"), QString());
    // With no answer function set, a call succeeds with an empty object.
    if (!answer) co_return Json::object();
    co_return answer(method, args);
}

// Leaves the status at stopped, so later calls fail until activate is given an identity again. The
// scope text is kept.
QCoro::Task<void> RecordingJorvService::shutdown() {
    m_log->append("service.shutdown");
    statusText = "stopped";
    post(Json{{"event", "account.changed"}});
    co_return;
}

// Queued on the application object, so the handler runs in a later turn of the event loop, after
// the caller has finished its own state change. A test has to process events to see it. The shared
// flag is copied into the closure and read before this is used, so an event is dropped once the
// flag is false.
void RecordingJorvService::post(Json event) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = m_alive, event = std::move(event)] {
            if (*alive) emitEvent(event);
        },
        Qt::QueuedConnection);
}

// Calls the handler directly, without the queue, and does nothing when none is set.
void RecordingJorvService::emitEvent(const Json& event) const {
    if (m_handler) m_handler(event);
}

std::unique_ptr<JorvServicePort> RecordingJorv::makeService() {
    ++servicesMade;
    log->append("service.make");
    auto made = std::make_unique<RecordingJorvService>(log);
    // Ownership goes to the caller; this plain pointer is valid only while the caller keeps the
    // service, and a later makeService points it at the newer one.
    service = made.get();
    return made;
}

std::unique_ptr<JorvWindowCenterPort> RecordingJorv::makeWindowCenter(JorvServicePort&) {
    log->append("windowCenter.make");
    return std::make_unique<RecordingWindowCenter>(log, &windowCallbacks);
}

std::unique_ptr<JorvSharedChannelPort> RecordingJorv::makeSharedChannel(JorvSharedCredentialLoader loader) {
    log->append("channel.make");
    // Kept for the test to call, since the channel made here never receives it. A second channel
    // replaces the loader of the first.
    credentialLoader = std::move(loader);
    return std::make_unique<RecordingSharedChannel>(log);
}

}  // namespace kelto::test
