/*
 * Joins two message paths: calls from the loaded interface arrive on a method channel and go to
 * handle(), calls from the host arrive on the bridge and go to hostCall(). They meet in m_started
 * and m_initializeWait, since "initialize" is held in a suspended coroutine until the host's
 * "start" or the closing of the view settles it. Session-bound calls are refused until "start" has
 * come. m_active gates both paths, and invalidate() clears it once and for good.
 */
#include "runner/kelto_jorv_flutter_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <QVBoxLayout>

namespace kelto {

namespace {

// The bridge is refused with a value; the channel handler signals the same state by throwing a
// ChannelError.
JorvKuvFailure closedFailure() { return {QStringLiteral("SESSION_CLOSED"), QStringLiteral("应用已关闭")}; }

// Libraries stay loaded for the process's life, one per path.
InterfaceLibrary& interfaceLibrary(const QString& path) {
    // The map holds pointers, so a returned reference stays valid when a later insert rehashes the
    // table.
    static QHash<QString, InterfaceLibrary*> libraries;
    auto it = libraries.find(path);
    if (it == libraries.end()) it = libraries.insert(path, new InterfaceLibrary(path));
    return **it;
}

// Awaits the host's answer to one bridge call.
struct BridgeCall {
    std::shared_ptr<JorvKuvBridge> bridge;
    QString method;
    Json arguments;
    // Shared because the host's callback and the awaiter, or a copy of it, must see the same
    // storage.
    std::shared_ptr<JorvKuvReply> reply = std::make_shared<JorvKuvReply>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // A coroutine may be resumed only once per suspension, so a second answer to the same call
        // has to be dropped.
        auto answered = std::make_shared<bool>(false);
        // The callback captures no `this`: resuming can run the coroutine to its end and destroy
        // this awaiter with its frame.
        bridge->invokeMethod(method, arguments, [reply = reply, answered, handle](JorvKuvReply value) {
            if (*answered) return;
            *answered = true;
            *reply = std::move(value);
            handle.resume();
        });
    }
    JorvKuvReply await_resume() { return std::move(*reply); }
};

// The argument is taken by value because the frame can outlive the temporary that hostCall()
// passes in.
QCoro::Task<> notifyInterface(Messenger* messenger, Json argument) {
    const MethodChannel channel(QString::fromLatin1(KeltoJorvFlutterView::kChannel), messenger, ChannelSide::Host);
    try {
        auto call = channel.invokeMethod(QStringLiteral("notify"), argument);
        co_await call;
    } catch (const Failure&) {
        // No answer is awaited: an interface without a handler misses the event.
    }
}

}  // namespace

// The one "initialize" that waits for the host's "start".
struct KeltoJorvFlutterView::InitializeWait {
    std::coroutine_handle<> handle;
    bool answered = false;
    bool closed = false;

    // Both flags are set before resuming, because resume() runs the waiting coroutine at once and
    // it reads `closed`. A later settle() changes nothing, so the first outcome stands.
    void settle(bool asClosed) {
        if (answered) return;
        answered = true;
        closed = asClosed;
        if (handle) std::exchange(handle, nullptr).resume();
    }

    // Holds the wait by pointer: the compiler may copy an awaiter.
    struct Awaiter {
        std::shared_ptr<InitializeWait> wait;
        bool await_ready() const noexcept { return wait->answered; }
        void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
        void await_resume() const noexcept {}
    };
};

KeltoJorvFlutterView::KeltoJorvFlutterView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments,
                                           QWidget* parent)
    : QWidget(parent), m_bridge(std::move(bridge)), m_arguments(arguments.is_object() ? arguments : Json::object()) {
    setObjectName(QStringLiteral("jorv-guest-view"));
    const auto session = m_arguments.find("sessionId");
    // A missing or non-string id leaves m_session empty, and "start" is then refused.
    if (session != m_arguments.end() && session->is_string()) m_session = jsonToQString(session->get<std::string>());

    // The messenger has no parent, so the destructor or deleteLater() in invalidate() has to
    // delete it.
    m_messenger = new Messenger();
    m_root = new QWidget(this);
    m_root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);
    m_context = std::make_unique<EngineContext>();
    m_context->messenger = m_messenger;
    m_context->root = m_root;
    m_context->libraryFolder = QFileInfo(libraryPath()).absolutePath();

    // The callbacks below can be called after the view is gone, so they hold a guarded pointer and
    // test it first.
    QPointer<KeltoJorvFlutterView> self(this);
    MethodChannel(QString::fromLatin1(kChannel), m_messenger, ChannelSide::Host)
        .setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
            if (!self || !self->m_active)
                throw ChannelError(QStringLiteral("SESSION_CLOSED"), QStringLiteral("应用已关闭"));
            return self->handle(method, arguments);
        });
    m_bridge->receive = [self](const QString& method, const std::optional<Json>& argument,
                               const JorvKuvReplyCallback& reply) {
        if (!self || !self->m_active) {
            reply(closedFailure());
            return;
        }
        self->hostCall(method, argument, reply);
    };
    // With `this` as context, a view deleted before the next turn never runs the entry point; one
    // merely invalidated is stopped by the m_active test.
    QTimer::singleShot(0, this, [this] { runEntryPoint(); });
}

KeltoJorvFlutterView::~KeltoJorvFlutterView() {
    invalidate();
    // invalidate() may already have queued this deletion. Deleting now cancels the queued one, and
    // the guarded pointer is null if it has already happened.
    delete m_messenger;
}

QString KeltoJorvFlutterView::libraryPath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    // cleanPath folds the "..": with the program in /opt/x/bin this gives
    // /opt/x/Frameworks/libApp.so.
    QString bundled = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../Frameworks/libApp.so")));
    if (QFileInfo::exists(bundled)) return bundled;
    return InterfaceLibrary::defaultPath();
}

void KeltoJorvFlutterView::runEntryPoint() {
    if (!m_active) return;
    InterfaceLibrary& library = interfaceLibrary(libraryPath());
    const EntryPoint entry = library.resolve(kApplicationEntryPoint);
    if (!entry) {
        fprintf(stderr, "Kelto Jorv runtime failed to start: %s\n", qPrintable(library.errorString()));
        // The session as it was given, or "" when there is none.
        const auto session = m_arguments.find("sessionId");
        m_bridge->invokeMethod(QStringLiteral("failed"),
                               Json{{"sessionId", session != m_arguments.end() ? *session : Json("")}});
        return;
    }
    entry(m_context.get());
}

// False before "start", whatever the id. With m_session "a1", {"sessionId":"a1"} then matches,
// while {"sessionId":5} or a non-object does not.
bool KeltoJorvFlutterView::sameSession(const Json& arguments) const {
    if (!m_started || !arguments.is_object()) return false;
    const auto session = arguments.find("sessionId");
    return session != arguments.end() && session->is_string() &&
           jsonToQString(session->get<std::string>()) == m_session;
}

// Method and arguments are copies because the frame keeps them across suspensions. The view may be
// deleted meanwhile, so after each co_await `self` is tested before a member is touched.
QCoro::Task<Json> KeltoJorvFlutterView::handle(QString method, Json arguments) {
    QPointer<KeltoJorvFlutterView> self(this);
    if (method == QLatin1String("initialize")) {
        // Only one "initialize" can wait at a time. Once started, the branch below is skipped and
        // repeated calls are answered at once.
        if (m_initializeWait) throw ChannelError(QStringLiteral("ALREADY_INITIALIZING"), QString());
        if (!m_started) {
            // The local pointer keeps the wait alive after settling has cleared the member and
            // even after the view is destroyed.
            auto wait = std::make_shared<InitializeWait>();
            m_initializeWait = wait;
            InitializeWait::Awaiter awaiter{wait};
            co_await awaiter;
            if (wait->closed || !self) throw ChannelError(QStringLiteral("SESSION_CLOSED"), QString());
        }
        Json answer = self->m_arguments;
        co_return answer;
    }
    if (method == QLatin1String("materialState")) {
        const Json backend = arguments.is_object() ? arguments.value("backend", Json()) : Json();
        // A missing backend is a null here and equals neither name, so the string conversion below
        // is reached only with one of the two accepted texts.
        if (!sameSession(arguments) || (backend != "briselFlutter" && backend != "standardMaterial"))
            throw ChannelError(QStringLiteral("SESSION_MISMATCH"), QString());
        m_materialBackend = jsonToQString(backend.get<std::string>());
        co_return Json();
    }
    if (method == QLatin1String("ready") || method == QLatin1String("request") || method == QLatin1String("failed")) {
        if (!sameSession(arguments)) throw ChannelError(QStringLiteral("SESSION_MISMATCH"), QString());
        BridgeCall call{m_bridge, method, arguments};
        const JorvKuvReply reply = co_await call;
        // The host may answer after the view has closed, so a late reply is turned into a closed
        // session, even if it carries a value.
        if (!self || !self->m_active) throw ChannelError(QStringLiteral("SESSION_CLOSED"), QString());
        if (reply.isFailure()) throw ChannelError(reply.failure().code, reply.failure().message);
        // A reply that is neither a failure nor a value reaches the interface as null.
        Json value = reply.isValue() ? reply.value() : Json();
        co_return value;
    }
    throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
}

void KeltoJorvFlutterView::hostCall(const QString& method, const std::optional<Json>& argument,
                                    const JorvKuvReplyCallback& reply) {
    if (method == QLatin1String("start")) {
        // "start" works once: a repeat is refused, and so is a view without a session id.
        if (m_started || m_session.isEmpty()) {
            reply(JorvKuvFailure{QStringLiteral("SESSION_UNAVAILABLE"), QStringLiteral("应用会话不可用")});
            return;
        }
        m_started = true;
        // The host gets its answer before settle() resumes "initialize", so it comes ahead of a
        // "ready" that the interface sends in return. If no "initialize" is waiting yet, m_started
        // lets a later one through at once.
        reply({});
        if (auto wait = std::exchange(m_initializeWait, nullptr)) wait->settle(false);
    } else if (method == QLatin1String("notify")) {
        // A QCoro task starts running at once and carries on after its task object is dropped, so
        // the host is answered without waiting for the interface.
        auto task = notifyInterface(m_messenger, argument.value_or(Json()));
        reply({});
    } else if (method == QLatin1String("dispose")) {
        invalidate();
        reply({});
    } else {
        reply(JorvKuvFailure{QStringLiteral("UNSUPPORTED_METHOD"), QStringLiteral("不支持的视图操作")});
    }
}

void KeltoJorvFlutterView::invalidate() {
    if (!m_active) return;
    // Cleared first, because settling the wait resumes handle() inside this call and a nested
    // invalidate() must return at once. The wait is settled while the messenger still exists.
    m_active = false;
    if (auto wait = std::exchange(m_initializeWait, nullptr)) wait->settle(true);
    if (m_messenger) m_messenger->setHandler(ChannelSide::Host, QString::fromLatin1(kChannel), nullptr);
    m_bridge->receive = nullptr;
    // The interface's objects live under these two; they go once this turn's
    // calls have returned.
    if (m_root) m_root->deleteLater();
    if (m_messenger) m_messenger->deleteLater();
}

JorvGuestViewFactory KeltoJorvFlutterView::factory() {
    return [](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
        return new KeltoJorvFlutterView(std::move(bridge), arguments);
    };
}

}  // namespace kelto
