/*
 * Runs one web app in a page with a profile of its own and reports its life to the host. The
 * constructor builds the profile, page, scripts and message relay but loads nothing; the host's
 * "start" loads the index page. A successful load leads to the isolation probe, then to the
 * interface loader, and only then to "ready". Posts from the page pass through KuvChannelObject to
 * KuvPageProtocol, and answers return as scripts run in the page. Failures go through fail(),
 * which reports once and ends the view.
 */
#include "runner/kelto_kuv_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "engine/clock.h"
#include "runner/kuv_channel_object.h"
#include "runner/kuv_package_resources.h"
#include "runner/kuv_page_protocol.h"
#include "runner/kuv_page_scripts.h"

namespace kelto {

namespace {

// Read while a view is being constructed, so a change leaves existing views as they are.
bool g_removesPeerConnections = true;
// Covers the time from "start" to the outcome of the page load; the probe and the loader that
// follow are not timed.
constexpr qint64 kLoadTimeoutMs = 60'000;

JorvKuvFailure closedFailure() { return {QStringLiteral("session_closed"), QStringLiteral("应用已关闭")}; }

// The world id picks the set of JavaScript globals a script sees: MainWorld is shared with the
// app's own scripts, ApplicationWorld is kept apart from them.
QWebEngineScript script(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point,
                        quint32 world, bool subFrames) {
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(point);
    s.setWorldId(world);
    s.setRunsOnSubFrames(subFrames);
    return s;
}

QString channelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // If the resource cannot be opened, the relay script is built around an empty text.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

void KeltoKuvView::setRemovesPeerConnections(bool remove) { g_removesPeerConnections = remove; }

// Refuses every URL the package does not own: fetches, XHR, WebSockets,
// beacons, media, sub-resources of any kind.
class KuvRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    KuvRequestInterceptor(QPointer<KuvPackageResources> resources, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_resources(std::move(resources)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // Once the resources object is gone the guarded pointer is null and each request is
        // blocked, so the filter fails closed.
        if (!m_resources || !m_resources->owns(info.requestUrl())) info.block(true);
    }

private:
    QPointer<KuvPackageResources> m_resources;
};

// The page: one admitted navigation, no windows, no dialogs, no files.
class KuvWebPage final : public QWebEnginePage {
public:
    using Admit = std::function<bool(const QUrl&, NavigationType, bool)>;
    KuvWebPage(QWebEngineProfile* profile, Admit admit, QObject* parent)
        : QWebEnginePage(profile, parent), m_admit(std::move(admit)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return m_admit(url, type, isMainFrame);
    }
    // A null page makes the engine drop the request for a new window.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // Scripts see the answer a user's Cancel would give, without a dialog that could hold up the
    // page.
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    // The app's console output is discarded, so it does not reach the runner's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    Admit m_admit;
};

struct KeltoKuvView::Private {
    KeltoKuvView* view = nullptr;
    QWebEngineProfile* profile = nullptr;
    KuvWebPage* page = nullptr;
    KuvPageProtocol* protocol = nullptr;
    bool started = false;
    bool mainNavigationAdmitted = false;
    // Means that the load has an outcome, good or bad: success, failure and timeout set it, and
    // later load signals are then ignored.
    bool loaded = false;
    bool guestStarted = false;
    Timer loadTimeout;

    bool admitsNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        // Qt reports the host's own load() as typed.
        if (!view->m_active || mainNavigationAdmitted || !isMainFrame) return false;
        if (!view->m_resources->owns(url) || url.path() != QLatin1String("/index.html") || url.hasQuery()) return false;
        if (type != QWebEnginePage::NavigationTypeTyped) return false;
        // The permission is used up here, so a reload, a redirect by script or a second load of
        // the same address is refused from now on.
        mainNavigationAdmitted = true;
        return true;
    }

    // Both the address asked for and the address now shown must belong to the package. The page
    // pointer is tested first because release() clears it.
    bool admitsMessage() const {
        return page && view->m_active && !view->m_sessionId.isEmpty() &&
               view->m_resources->owns(page->requestedUrl()) && view->m_resources->owns(page->url());
    }

    void runInPage(const QString& source) {
        if (page) page->runJavaScript(source, QWebEngineScript::MainWorld);
    }

    // The page goes before its profile, or the engine complains; both go
    // before the engine itself shuts down with the application.
    void release() {
        // The web view goes first because it displays the page. Each pointer is cleared, so the
        // destructor can call this again after aboutToQuit without deleting twice.
        delete view->m_webView;
        view->m_webView = nullptr;
        delete page;
        page = nullptr;
        delete profile;
        profile = nullptr;
    }

    // Several causes can arrive for one breakdown, such as a dead renderer and a failed load. Only
    // the first finds the view active, so the host gets at most one "failed".
    void fail(const char* code) {
        if (!view->m_active) return;
        // Must come before invalidate(), which detaches the bridge.
        view->m_bridge->invokeMethod(QStringLiteral("failed"),
                                     Json{{"sessionId", view->m_sessionId.toStdString()}, {"code", code}});
        view->invalidate();
    }

    void loadingChanged(const QWebEngineLoadingInfo& info) {
        // Signals that arrive before the index navigation was admitted do not concern the app's
        // page and must not settle the load.
        if (!view->m_active || loaded || !mainNavigationAdmitted) return;
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: return;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                loaded = true;
                loadTimeout.cancel();
                probe();
                return;
            // A stop counts as a failure only while the view is active; the stop that invalidate()
            // triggers itself is filtered out above.
            case QWebEngineLoadingInfo::LoadStoppedStatus:
            case QWebEngineLoadingInfo::LoadFailedStatus:
                loaded = true;
                fail("renderer_failed");
                return;
        }
    }

    void probe() {
        if (guestStarted) return;
        // The script's result arrives later, when the view may have been deleted or closed, so the
        // callback checks both.
        QPointer<KeltoKuvView> self(view);
        page->runJavaScript(kuvscripts::isolationProbe(), QWebEngineScript::MainWorld, [self](const QVariant& result) {
            if (!self || !self->m_active) return;
            // A boolean true and the text "true" both pass. A script that yields no value converts
            // to an empty text and fails, so the app's interface is not loaded unless the probe
            // confirms isolation.
            if (result.toString() != QLatin1String("true")) {
                self->d->fail("network_isolation_unavailable");
                return;
            }
            self->d->startGuest();
        });
    }

    void startGuest() {
        // Set before the loader runs, so another probe() cannot start the interface a second time.
        guestStarted = true;
        QPointer<KeltoKuvView> self(view);
        page->runJavaScript(kuvscripts::interfaceLoader(), QWebEngineScript::MainWorld, [self](const QVariant& result) {
            if (!self || !self->m_active) return;
            if (result.toString() != QLatin1String("ok")) {
                self->d->fail("renderer_failed");
                return;
            }
            // Sent only after the loader has answered "ok", so a host that sees "ready" knows that
            // both page scripts succeeded.
            self->m_bridge->invokeMethod(QStringLiteral("ready"), Json{{"sessionId", self->m_sessionId.toStdString()}});
        });
    }

    void hostCall(const QString& method, const std::optional<Json>& argument, const JorvKuvReplyCallback& reply) {
        if (method == QLatin1String("start")) {
            // A view starts at most once, and without a session id it cannot start at all.
            if (!view->m_active || started || view->m_sessionId.isEmpty()) {
                reply(JorvKuvFailure{QStringLiteral("session_unavailable"), QStringLiteral("应用会话不可用")});
                return;
            }
            started = true;
            QPointer<KeltoKuvView> self(view);
            // Armed before load(), so a page that never reports an outcome still ends in "failed"
            // after 60 seconds.
            loadTimeout = Clock::current().singleShot(
                kLoadTimeoutMs,
                [self] {
                    if (self && !self->d->loaded) {
                        self->d->loaded = true;
                        self->d->fail("renderer_failed");
                    }
                },
                view);
            page->load(view->m_resources->indexUrl());
            // Confirms only that loading was requested; the result follows as a separate "ready"
            // or "failed" call.
            reply({});
        } else if (method == QLatin1String("notify")) {
            // A missing or non-object event gets the same closed-session failure as an inactive
            // view.
            if (!view->m_active || !argument || !argument->is_object()) {
                reply(closedFailure());
                return;
            }
            runInPage(kuvscripts::dispatchEvent(KuvPageProtocol::eventName(*argument), *argument));
            reply({});
        } else if (method == QLatin1String("dispose")) {
            view->invalidate();
            reply({});
        } else {
            reply(JorvKuvFailure{QStringLiteral("unsupported_method"), QStringLiteral("不支持的视图操作")});
        }
    }
};

KeltoKuvView::KeltoKuvView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments, QWidget* parent)
    : QWidget(parent), m_bridge(std::move(bridge)), d(std::make_unique<Private>()) {
    setObjectName(QStringLiteral("jorv-guest-view"));
    d->view = this;
    // Stays an empty object when the arguments carry no usable package, so the resources are still
    // created and the view remains valid.
    Json package = Json::object();
    if (arguments.is_object()) {
        const auto session = arguments.find("sessionId");
        if (session != arguments.end() && session->is_string())
            m_sessionId = jsonToQString(session->get<std::string>());
        const auto it = arguments.find("package");
        if (it != arguments.end() && it->is_object()) package = *it;
    }
    m_resources = new KuvPackageResources(package, this);

    // Off the record: nothing reaches the disk, nothing is shared with another view.
    d->profile = new QWebEngineProfile(this);
    d->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    d->profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    d->profile->setSpellCheckEnabled(false);
    d->profile->installUrlSchemeHandler(KuvPackageResources::kScheme, m_resources);
    // The interceptor is a child of the profile and goes with it in release().
    d->profile->setUrlRequestInterceptor(new KuvRequestInterceptor(m_resources, d->profile));
    // Settings made on the profile are the defaults for its pages, so they are in place before the
    // page below is created.
    QWebEngineSettings* settings = d->profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    QPointer<KeltoKuvView> self(this);
    d->page = new KuvWebPage(
        d->profile,
        [self](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return self && self->d->admitsNavigation(url, type, isMainFrame);
        },
        this);
    connect(d->page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { d->loadingChanged(info); });
    // This stays connected after "ready", so a renderer that dies while the app is running also
    // ends the view.
    connect(d->page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { d->fail("renderer_terminated"); });
    // Each request is answered with a denial instead of being left open. The page is the context
    // object, so these connections end with it.
    connect(d->page, &QWebEnginePage::featurePermissionRequested, d->page,
            [page = d->page](const QUrl& origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(d->page, &QWebEnginePage::fileSystemAccessRequested, d->page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(d->page, &QWebEnginePage::fullScreenRequested, d->page,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(d->page, &QWebEnginePage::registerProtocolHandlerRequested, d->page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });

    KuvPageProtocol::Hooks hooks;
    // Hooks, relay and bridge callback hold the guarded pointer, because they can be called when
    // the view no longer exists.
    hooks.admits = [self] { return self && self->d->admitsMessage(); };
    hooks.answer = [self](const QString& nonce, const Json& answer) {
        if (self) self->d->runInPage(kuvscripts::answer(nonce, answer));
    };
    hooks.fault = [self] {
        if (self) self->d->fail("application_ui_failed");
    };
    hooks.appearance = [self](const QColor& colour, bool dark) {
        if (self && self->onAppearance) self->onAppearance(colour, dark);
    };
    d->protocol = new KuvPageProtocol(m_bridge, m_sessionId, std::move(hooks), this);

    auto* relay = new KuvChannelObject(
        [self](const QString& handler, const QString& nonce, const QByteArray& body) {
            if (self) self->d->protocol->receive(handler, nonce, body);
        },
        this);
    auto* channel = new QWebChannel(d->page);
    channel->registerObject(QStringLiteral("kuv"), relay);
    // The channel is offered in ApplicationWorld only, the world in which the relay script below
    // runs; the app's scripts in MainWorld do not get it.
    d->page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScriptCollection& scripts = d->page->scripts();
    // Scripts are inserted before a load can begin, so they apply to the first document. The shim
    // and the isolation script also run in sub-frames; the other three run in the main frame
    // alone.
    scripts.insert(script(QStringLiteral("jorv-kuv-shim"), kuvscripts::messageShim(),
                          QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld, true));
    if (g_removesPeerConnections) {
        scripts.insert(script(QStringLiteral("jorv-kuv-isolation"), kuvscripts::peerConnectionRemoval(),
                              QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld, true));
    }
    scripts.insert(script(QStringLiteral("jorv-kuv-relay"), kuvscripts::channelRelay(channelLibrary()),
                          QWebEngineScript::DocumentCreation, QWebEngineScript::ApplicationWorld, false));
    scripts.insert(script(QStringLiteral("jorv-kuv-faults"), kuvscripts::faultReporter(),
                          QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld, false));
    // DocumentReady waits until the document's elements exist, while the scripts above run before
    // the page's own.
    scripts.insert(script(QStringLiteral("jorv-kuv-appearance"), kuvscripts::appearanceSampler(),
                          QWebEngineScript::DocumentReady, QWebEngineScript::MainWorld, false));

    m_webView = new QWebEngineView(this);
    // The page keeps this widget as its parent, so deleting the web view does not delete the page
    // and release() does that itself.
    m_webView->setPage(d->page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);

    // A runner ends without deleting its window.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Invalidating comes first because it still needs the page to stop its loading; release()
        // then takes the page and profile down while the engine is running.
        invalidate();
        d->release();
    });

    m_bridge->receive = [self](const QString& method, const std::optional<Json>& argument,
                               const JorvKuvReplyCallback& reply) {
        // Only existence is tested here; hostCall() checks m_active for the methods that need it.
        if (!self) {
            reply(closedFailure());
            return;
        }
        self->d->hostCall(method, argument, reply);
    };
}

KeltoKuvView::~KeltoKuvView() {
    if (m_active) {
        // Cleared before release(), so signals raised while the page is being deleted cause no
        // report to the host.
        m_active = false;
        m_bridge->receive = nullptr;
    }
    // Runs for an invalidated view too, since invalidate() leaves the page and profile in place.
    d->release();
}

void KeltoKuvView::invalidate() {
    if (!m_active) return;
    // Cleared before the rest, so that a stop signal from the page or a nested invalidate() finds
    // the view already inactive and does nothing.
    m_active = false;
    m_resources->setActive(false);
    d->loadTimeout.cancel();
    if (d->page) d->page->triggerAction(QWebEnginePage::Stop);
    m_bridge->receive = nullptr;
    m_bridge->detach();
    d->protocol->closeAll();
}

bool KeltoKuvView::triggerEditAction(const QString& action) {
    static const QHash<QString, QWebEnginePage::WebAction> actions = {
        {QStringLiteral("undo"), QWebEnginePage::Undo},   {QStringLiteral("redo"), QWebEnginePage::Redo},
        {QStringLiteral("cut"), QWebEnginePage::Cut},     {QStringLiteral("copy"), QWebEnginePage::Copy},
        {QStringLiteral("paste"), QWebEnginePage::Paste}, {QStringLiteral("selectAll"), QWebEnginePage::SelectAll},
    };
    const auto it = actions.constFind(action);
    // False tells the caller that nothing was done: the name is unknown or the page has been
    // released.
    if (it == actions.constEnd() || !d->page) return false;
    d->page->triggerAction(*it);
    return true;
}

void KeltoKuvView::setPageZoom(qreal zoom) {
    // At a zoom of 1.0, a request for 1.0005 differs by 0.0005 and is skipped, while 1.1 is
    // applied.
    if (!m_webView || qAbs(m_webView->zoomFactor() - zoom) <= 0.001) return;
    m_webView->setZoomFactor(zoom);
}

const std::vector<const char*>& KeltoKuvView::engineSwitches() {
    // The static vector points to string literals, so callers may keep these pointers for the life
    // of the process.
    static const std::vector<const char*> switches = {
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--proxy-server=http://127.0.0.1:9",
        "--proxy-bypass-list=<-loopback>",
    };
    return switches;
}

JorvGuestViewFactory KeltoKuvView::factory() {
    return [](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
        return new KeltoKuvView(std::move(bridge), arguments);
    };
}

}  // namespace kelto
