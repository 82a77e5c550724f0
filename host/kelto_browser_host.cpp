/*
 * Runs the browser tabs on behalf of the interface. A request enters through handle(), which looks
 * up the tab by id and calls the matching method; what happens in a page goes back as events. Tabs
 * live in one map, and the active one is shown on the container's page layer. Navigations and
 * office calls wait on replies that a later signal or page message settles, and closing a tab
 * fails them. Since a tab or the host can go during a wait, guarded pointers are checked before
 * they are used again.
 */
#include "host/kelto_browser_host.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ui/desktop_appearance.h"
#include "engine/detach.h"
#include "engine/json_read.h"
#include "host/kelto_browser_layout.h"
#include "host/kelto_browser_url_rules.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_office_reports.h"
#include "host/kelto_page_fade.h"
#include "host/kelto_page_request_interceptor.h"
#include "host/kelto_page_transport.h"
#include "host/kelto_web_view.h"

namespace kelto {

namespace {

// officeInvoke() refuses an operation that is not listed here, so a new one must be added before
// the interface can call it.
const QStringList& officeOperations() {
    static const QStringList operations = {QStringLiteral("prepare"),
                                           QStringLiteral("open"),
                                           QStringLiteral("state"),
                                           QStringLiteral("save"),
                                           QStringLiteral("observe"),
                                           QStringLiteral("action"),
                                           QStringLiteral("cancel"),
                                           QStringLiteral("appearance"),
                                           QStringLiteral("slide-redesign-source"),
                                           QStringLiteral("slide-redesign-preview"),
                                           QStringLiteral("inline-rewrite"),
                                           QStringLiteral("command"),
                                           QStringLiteral("preview"),
                                           QStringLiteral("demo-redesign"),
                                           QStringLiteral("focus")};
    return operations;
}

std::string text(const QString& s) { return s.toStdString(); }
QString str(const Json& args, const char* key) { return jsonread::string(args, key); }
bool flag(const Json& args, const char* key) { return jsonread::boolean(args, key, false); }
double num(const Json& args, const char* key) { return jsonread::number(args, key, 0.0); }

QString absolute(const QUrl& url) { return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded); }

// Four 32-bit words make 128 random bits, written as 32 hex digits. The result is the key that
// ties a page's posted reply to one waiting office call.
QString nonce() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Tells reclaimKeyboard() whether someone may be typing. The input-method attribute catches
// editors that are none of the three classes; null gives false.
bool isTextView(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || (widget && widget->testAttribute(Qt::WA_InputMethodEnabled));
}

ChannelError tabClosed() { return ChannelError(QStringLiteral("browser_closed"), QStringLiteral("浏览器标签已关闭")); }

bool isPageAction(const QString& method) {
    return method == QLatin1String("snapshot") || method == QLatin1String("click") || method == QLatin1String("type") ||
           method == QLatin1String("scroll");
}

// Whether `value` reads back as written: the JSON writer turns a number
// that is not finite into null and has no form for binary values.
bool writable(const Json& value) {
    // Containers are checked to the bottom: [1, [infinity]] fails through its inner array, while
    // strings, integers, null and empty containers pass.
    if (value.is_binary()) return false;
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_array() || value.is_object()) {
        for (const Json& item : value) {
            if (!writable(item)) return false;
        }
    }
    return true;
}

// Without a parent the view is no longer deleted with the layer; its owner still refers to it and
// can show it again or delete it.
void removeFromLayer(QWidget* view) {
    if (!view) return;
    view->hide();
    view->setParent(nullptr);
}

bool reduceMotionSetting() { return desktopappearance::reduceMotion(); }

}  // namespace

KeltoBrowserHost::KeltoBrowserHost(Messenger* messenger, KeltoGlassContainerView* container, QWidget* flutterView,
                                   QObject* parent)
    : QObject(parent),
      m_channel(std::make_unique<MethodChannel>(QString::fromLatin1(kChannelName), messenger, ChannelSide::Host)),
      m_container(container),
      m_flutterView(flutterView),
      m_navigation(
          this,
          [this](const QString& id) {
              // Looked up by id when called, so a tab closed in the meantime is simply skipped.
              if (KeltoWebView* t = tab(id)) t->stop();
          },
          [this](const QString& id) {
              KeltoWebView* t = tab(id);
              return Json{{"url", text(t ? absolute(t->url()) : QString())},
                          {"title", text(t ? t->title() : QString())}};
          }),
      m_downloads(new KeltoDownloads([this](const Json& event) { sendEvent("download", event); }, this)) {
    // The active tab follows the layer as it resizes.
    m_container->pageLayer()->installEventFilter(this);
    // The handler holds the host through a QPointer; a call after the host is gone throws
    // browser_closed instead of reaching a deleted object.
    m_channel->setMethodCallHandler(channelHandler(QPointer<KeltoBrowserHost>(this)));
}

KeltoBrowserHost::~KeltoBrowserHost() {
    // Pages before their stores.
    std::vector<QString> ids;
    // close() erases from m_tabs, which would invalidate the iterator of a loop over the map
    // itself, so the ids are copied first.
    for (const auto& [id, view] : m_tabs) ids.push_back(id);
    for (const QString& id : ids) close(id);
}

MethodHandler KeltoBrowserHost::channelHandler(QPointer<KeltoBrowserHost> host) {
    return [host = std::move(host)](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!host) throw ChannelError(QStringLiteral("browser_closed"), QStringLiteral("浏览器已关闭"));
        // Arguments that are not an object become an empty one, so the methods can look members up
        // without checking.
        auto answering = host->handle(method, arguments.is_object() ? arguments : Json::object());
        Json answer = co_await answering;
        co_return answer;
    };
}

KeltoWebView* KeltoBrowserHost::tab(const QString& id) const {
    const auto found = m_tabs.find(id);
    return found == m_tabs.end() ? nullptr : found->second;
}

void KeltoBrowserHost::sendEvent(const char* method, const Json& arguments) {
    // The interface's answer is of no interest; a failure is only reported.
    auto sending = m_channel->invokeMethod(QString::fromLatin1(method), arguments);
    detach(std::move(sending), QStringLiteral("browser event ") + QString::fromLatin1(method));
}

QString KeltoBrowserHost::commentOverlayScript() {
    // Read from the program's resources once. If it cannot be opened the text is empty and
    // makeTab() injects nothing.
    static const QString source = [] {
        QFile file(QStringLiteral(":/kelto/browser/kelto_comment_overlay.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

namespace {

bool finiteNumber(const Json* value, double low, double high) {
    if (!value || !value->is_number()) return false;
    const double d = value->get<double>();
    return std::isfinite(d) && d >= low && d <= high;
}

// An object of exactly these number members, each within [low, high].
bool numbers(const Json& value, std::initializer_list<const char*> keys, double low, double high) {
    // Equal size plus every key present means no extra member can slip in: x, y, width, height and
    // a fifth member give size 5 against 4 keys.
    if (!value.is_object() || value.size() != keys.size()) return false;
    for (const char* key : keys) {
        if (!finiteNumber(jsonread::member(value, key), low, high)) return false;
    }
    return true;
}

// What the comment overlay posts, member by member; anything else, or a
// member of another type, drops the message.
bool overlaySelection(const Json& body) {
    if (!body.is_object()) return false;
    const Json* mode = jsonread::member(body, "mode");
    if (!mode || !mode->is_string() || (*mode != "region" && *mode != "element")) return false;
    constexpr double kHuge = std::numeric_limits<double>::max();
    for (const auto& [key, value] : body.items()) {
        // The page's own id is not checked, because the receiver overwrites it with the tab's id.
        if (key == "mode" || key == "id") continue;
        if (key == "url" || key == "title" || key == "selector" || key == "captured_at" || key == "text") {
            if (!value.is_string()) return false;
        } else if (key == "bounds") {
            // Bounds must lie within 0 and 1, so x = 0.25 passes and x = 250 drops the whole
            // message.
            if (!numbers(value, {"x", "y", "width", "height"}, 0, 1)) return false;
        } else if (key == "viewport") {
            if (!numbers(value, {"width", "height", "scroll_x", "scroll_y"}, -kHuge, kHuge)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Sorts page messages by handler. A view that is no longer the one registered under its id is
// ignored, so a closed tab cannot speak for a new tab that took its id. A selection is passed on
// only while comment mode is on for that tab and its shape is right; an office message goes to the
// report intake with the tab's configured origin, if it has one.
void KeltoBrowserHost::userContentControllerDidReceive(KeltoWebView* view, const QString& handler, const Json& body) {
    // The transport lives in the main frame only, so every message here
    // comes from a host tab's main frame.
    if (!view || tab(view->tabId) != view) return;
    const QString id = view->tabId;
    if (handler == QLatin1String("keltoSelection")) {
        const auto mode = m_commentMode.find(id);
        if (mode == m_commentMode.end() || !mode->second || !overlaySelection(body)) return;
        Json event = body;
        event["id"] = text(id);
        sendEvent("selection", event);
    } else if (handler == QLatin1String("keltoOffice")) {
        const auto origin = m_officeOrigins.find(id);
        auto event = officereports::intake(
            id, view->url(), origin == m_officeOrigins.end() ? std::nullopt : std::optional<QUrl>(origin->second),
            body);
        if (event) sendEvent("officeEvent", *event);
    }
}

// Creates a tab's view, wires its callbacks and registers it under the id; activate() later puts
// it on the layer. The caller must make sure the id is free, since the map entry is overwritten.
KeltoWebView* KeltoBrowserHost::makeTab(const QString& id, std::optional<QString> fileRoot,
                                        std::shared_ptr<KeltoBrowserStore> store) {
    auto* view = new KeltoWebView(id, std::move(fileRoot), store ? std::move(store) : m_stores.current());
    view->webPage()->setDelegate(this);
    // placeActive() sizes the active tab only, so a background tab gets the layer's size here.
    view->resize(m_container->pageLayer()->size());
    QWebEngineProfile* profile = view->page()->profile();
    // Tabs can share a profile, and the same connection is asked for with each of them; unique, it
    // makes the slot run once per download.
    connect(profile, &QWebEngineProfile::downloadRequested, this, &KeltoBrowserHost::downloadRequested,
            Qt::UniqueConnection);
    if (const QString overlay = commentOverlayScript(); !overlay.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("kelto-comment-overlay"));
        script.setSourceCode(overlay);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        // The world of the page's own scripts, where the host also sets window.__keltoComment, so
        // the overlay can see that flag.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        view->page()->scripts().insert(script);
    }

    QPointer<KeltoBrowserHost> self(this);
    view->onFocus = [self, id] {
        if (self) self->sendEvent("focus", Json{{"id", text(id)}});
    };
    view->onShortcut = [self, id](const QString& key) {
        if (!self) return false;
        self->sendEvent("shortcut", Json{{"id", text(id)}, {"key", text(key)}});
        return true;
    };
    QPointer<KeltoWebView> opener(view);
    connect(view->page(), &QWebEnginePage::newWindowRequested, this,
            [this, opener](QWebEngineNewWindowRequest& request) { openPopup(opener, request); });
    if (KeltoPageTransport* transport = view->transport()) {
        QPointer<KeltoWebView> tabView(view);
        transport->onMessage = [self, tabView](const QString& handler, const Json& body) {
            if (self && tabView && self->tab(tabView->tabId) == tabView) {
                self->userContentControllerDidReceive(tabView, handler, body);
            }
        };
        transport->onReply = [self, id](const QString& key, const Json& result) {
            if (!self) return;
            const auto found = self->m_officeReplies.find(key);
            // The key counts only from the tab that made the call; one already failed or answered
            // has no entry left.
            if (found == self->m_officeReplies.end() || found->second.first != id) return;
            KeltoBrowserReply reply = found->second.second;
            // Erased before the waiter is answered, so the same key cannot settle it twice.
            self->m_officeReplies.erase(found);
            reply.succeed(result);
        };
    }
    m_tabs[id] = view;
    // A tab on the layer goes with the window's widgets when they go first.
    connect(view, &QObject::destroyed, this, [this, id, view] {
        // The view is being destroyed, so its pointer is only compared. After close() the entry is
        // gone or belongs to a newer tab with the same id, and that one must stay.
        const auto found = m_tabs.find(id);
        if (found != m_tabs.end() && found->second == view) {
            m_tabs.erase(found);
            m_observations.erase(id);
        }
    });
    observe(view);
    return view;
}

// Turns the page's signals into tab state, events and finished navigations. The connections are
// kept by id so close() can cut them before it stops the view; otherwise the stop would report on
// a tab that is already gone.
void KeltoBrowserHost::observe(KeltoWebView* view) {
    const QString id = view->tabId;
    QWebEnginePage* page = view->page();
    auto schedule = [this, id] { scheduleState(id); };
    QList<QMetaObject::Connection> list;
    list << connect(page, &QWebEnginePage::urlChanged, this, schedule);
    list << connect(page, &QWebEnginePage::titleChanged, this, schedule);
    list << connect(page, &QWebEnginePage::loadStarted, this, [this, view, id] {
        view->loading = true;
        // What an office call waited for belongs to the document that goes.
        failOfficeCalls(id);
        scheduleState(id);
    });
    list << connect(page, &QWebEnginePage::loadProgress, this, [this, view, id](int progress) {
        // Qt reports 0 to 100 and the interface gets 0 to 1: 45 becomes 0.45.
        view->progress = std::clamp(progress, 0, 100) / 100.0;
        scheduleState(id);
    });
    list << connect(page, &QWebEnginePage::loadingChanged, this, [this, view, id](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                view->loading = true;
                // secure() must judge the new document alone, not what the previous one loaded.
                view->webPage()->interceptor()->resetInsecureContent();
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus: view->loading = false; break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                view->loading = false;
                ++view->commits;
                didFinish(view);
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                view->loading = false;
                // Chromium's "aborted": a stop or a newer load, not a failure.
                if (info.errorCode() == -3) break;
                ++view->commits;  // the error page
                sendEvent("error", Json{{"id", text(id)}, {"message", text(info.errorString())}});
                // Ends a waiting navigate with the error text. The abort case above leaves the
                // switch earlier, so it neither sends an error nor settles the wait.
                finishNavigation(id, info.errorString());
                break;
        }
        scheduleState(id);
    });
    m_observations[id] = list;
}

// Runs when a load has succeeded. A new document has a new window object, so the comment flag has
// to be written again; the same script returns the final address and title as JSON. The waiting
// navigation is finished from the script's callback, with no document when the result is not a
// JSON object.
void KeltoBrowserHost::didFinish(KeltoWebView* view) {
    const QString id = view->tabId;
    const bool comment = m_commentMode.count(id) && m_commentMode.at(id);
    const QString script = QStringLiteral("window.__keltoComment = ") +
                           (comment ? QStringLiteral("true") : QStringLiteral("false")) +
                           QStringLiteral("; JSON.stringify({url: location.href, title: document.title})");
    QPointer<KeltoBrowserHost> self(this);
    QPointer<KeltoWebView> tabView(view);
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, tabView, id](const QVariant& result) {
        if (!self) return;
        std::optional<Json> document;
        if (result.typeId() == QMetaType::QString) {
            try {
                Json parsed = parseJson(result.toString());
                if (parsed.is_object()) document = std::move(parsed);
            } catch (const Failure&) {
            }
        }
        // The tab may have closed while the script ran; close() has then settled the navigation
        // already, and a new tab under the id must not get this result.
        if (tabView && self->tab(id) == tabView) self->finishNavigation(id, std::nullopt, document);
    });
    scheduleState(id);
}

// Closes a tab in a fixed order. It leaves the map first, so lookups by id made from the later
// steps find nothing, and its signals are cut before the stop. Then the waiting navigation and
// office calls are failed, the view is taken off the layer, and it is deleted at once unless a
// page dialog is running. An unknown id does nothing.
void KeltoBrowserHost::close(const QString& id) {
    const auto found = m_tabs.find(id);
    if (found == m_tabs.end()) return;
    KeltoWebView* view = found->second;
    m_tabs.erase(found);
    if (const auto obs = m_observations.find(id); obs != m_observations.end()) {
        for (const auto& c : obs->second) disconnect(c);
        m_observations.erase(obs);
    }
    m_commentMode.erase(id);
    m_officeOrigins.erase(id);
    finishNavigation(id, QStringLiteral("浏览器标签已关闭"));
    failOfficeCalls(id);
    // The tab is already out of the map, so activate() sees no outgoing view: no fade and no
    // picture, just a cleared active id.
    if (m_activeId == id) activate(std::nullopt, false);
    // A tab still under a cross-fade can be closed too; its delayed removal must not find it.
    if (m_outgoingOfficeView == view) m_outgoingOfficeView = nullptr;
    view->stop();
    view->webPage()->setDelegate(nullptr);
    removeFromLayer(view);
    KeltoPageDialogs& dialogs = view->webPage()->dialogs();
    if (dialogs.running()) {
        // The page's dialog call is still on the stack: the tab goes once
        // it has returned with the dismissed answer.
        dialogs.dismissAll();
        QPointer<KeltoWebView> later(view);
        dialogs.whenDone([later] { delete later.data(); });
        return;
    }
    delete view;
}

// Tabs use the store of the profile they were opened in, so they are closed before the stores
// change. Asking for the current key keeps them open.
void KeltoBrowserHost::useProfile(const QString& key) {
    if (key == m_stores.profileKey()) return;
    std::vector<QString> ids;
    for (const auto& [id, view] : m_tabs) ids.push_back(id);
    for (const QString& id : ids) close(id);
    m_stores.useProfile(key);
}

// Merges bursts of changes. If the address, title and progress change before the event loop comes
// round, the first call queues a send and the next two find the id pending, so one state event
// goes out with the values of that moment.
void KeltoBrowserHost::scheduleState(const QString& id) {
    if (m_pendingState.contains(id)) return;
    m_pendingState.insert(id);
    QPointer<KeltoBrowserHost> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (!self) return;
            // Cleared before sending, so a change made during the send queues another one.
            self->m_pendingState.remove(id);
            self->sendState(id);
        },
        Qt::QueuedConnection);
}

bool KeltoBrowserHost::secure(KeltoWebView* view) const {
    return view->url().scheme().toLower() == QLatin1String("https") &&
           !view->webPage()->interceptor()->sawInsecureContent();
}

void KeltoBrowserHost::sendState(const QString& id) {
    KeltoWebView* view = tab(id);
    if (!view) return;
    QWebEnginePage* page = view->page();
    sendEvent("state", Json{{"id", text(id)},
                            {"url", text(absolute(view->url()))},
                            {"title", text(view->title())},
                            {"loading", view->loading},
                            {"progress", view->progress},
                            {"canGoBack", page->history()->canGoBack()},
                            {"canGoForward", page->history()->canGoForward()},
                            {"secure", secure(view)},
                            {"zoom", page->zoomFactor()}});
}

void KeltoBrowserHost::finishNavigation(const QString& id, const std::optional<QString>& error,
                                        const std::optional<Json>& document) {
    m_navigation.finish(id, error, document);
}

// Decides whether a frame may load an address; a view not registered under its id, or an empty
// address, is refused. In an office tab the main frame must stay on the configured host, while
// subframes need the same origin or an about, blob or data address. Other tabs follow the general
// rule with their file root, and a refusal there is reported when it concerns the main frame.
bool KeltoBrowserHost::decideNavigation(KeltoWebView* view, const QUrl& url, QWebEnginePage::NavigationType,
                                        bool isMainFrame) {
    if (!view || tab(view->tabId) != view || url.isEmpty()) return false;
    const QString id = view->tabId;
    if (const auto origin = m_officeOrigins.find(id); origin != m_officeOrigins.end()) {
        if (!isMainFrame) {
            const QString scheme = url.scheme().toLower();
            return browserurl::sameOrigin(url, origin->second) || scheme == QLatin1String("about") ||
                   scheme == QLatin1String("blob") || scheme == QLatin1String("data");
        }
        return browserurl::officeHostMatches(url, origin->second);
    }
    if (browserurl::allowed(url, view->fileRoot)) return true;
    if (isMainFrame) sendEvent("blocked", Json{{"id", text(id)}, {"url", text(absolute(url))}});
    return false;
}

QWebEnginePage* KeltoBrowserHost::createWindowFor(KeltoWebView*, QWebEnginePage::WebWindowType) {
    // Popups come through newWindowRequested, which carries the address;
    // a request left there unanswered was refused.
    return nullptr;
}

void KeltoBrowserHost::openPopup(KeltoWebView* opener, QWebEngineNewWindowRequest& request) {
    if (!opener || tab(opener->tabId) != opener) return;
    const auto opening =
        m_popups.decide(opener->tabId, officeTab(opener->tabId), opener->fileRoot, request.requestedUrl());
    // An id the interface already uses stays with its tab.
    if (!opening || tab(opening->id)) return;
    // The popup takes its opener's file root and store, so the same file limits and profile apply
    // to it.
    KeltoWebView* popup = makeTab(opening->id, opener->fileRoot, opener->store());
    // Sent before the page is handed over, so the interface hears of the new id before events
    // about its loading.
    sendEvent("opened", Json{{"id", text(opening->id)}, {"opener", text(opener->tabId)}, {"url", text(opening->url)}});
    request.openIn(popup->page());
}

QWidget* KeltoBrowserHost::dialogWindow() { return m_container->window(); }

// A page whose process has ended can answer nothing, so whatever waits on it is failed here. The
// tab stays registered and can be reloaded.
void KeltoBrowserHost::processEnded(KeltoWebView* view) {
    const QString id = view->tabId;
    if (tab(id) != view) return;
    view->loading = false;
    finishNavigation(id, QStringLiteral("网页进程已退出，请重新加载"));
    failOfficeCalls(id);
    sendEvent("crashed", Json{{"id", text(id)}});
}

void KeltoBrowserHost::closedByPage(KeltoWebView* view) {
    if (tab(view->tabId) == view) sendEvent("closedByPage", Json{{"id", text(view->tabId)}});
}

void KeltoBrowserHost::downloadRequested(QWebEngineDownloadRequest* download) {
    KeltoWebView* view = nullptr;
    // The signal comes from the profile, which tabs can share, so the tab is found by its page.
    for (const auto& [id, candidate] : m_tabs) {
        if (candidate->page() == download->page()) view = candidate;
    }
    // A page of another owner's is theirs to answer.
    if (download->page() && !view) return;
    // Office tabs never download.
    if (view && officeTab(view->tabId)) {
        download->cancel();
        return;
    }
    // A download without a page reaches this point with an empty tab id.
    m_downloads->adopt(download, view ? view->tabId : QString());
}

bool KeltoBrowserHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_container->pageLayer() && event->type() == QEvent::Resize) placeActive();
    return QObject::eventFilter(watched, event);
}

// ----- layout and switching

void KeltoBrowserHost::placeActive() {
    // Other tabs keep their old geometry until they are activated; no active tab, or a closed one,
    // means nothing to place.
    KeltoWebView* view = m_activeId ? tab(*m_activeId) : nullptr;
    if (!view) return;
    view->setGeometry(browserlayout::tabFrame(m_container->pageLayer()->size(), view->emulatedWidth));
}

// Moves the page layer and sets where the container takes input. A hidden placement leaves the
// layer's geometry alone and collapses the input area. For an animated change of an office tab, a
// picture of the old look is laid over the resized layer as a fade.
Json KeltoBrowserHost::layout(const Json& args) {
    const browserlayout::Placement placement = browserlayout::read(args);
    if (placement.visible && placement.sized) {
        KeltoPageLayerView* layer = m_container->pageLayer();
        const bool fade = placement.animate && m_activeId && officeTab(*m_activeId) && !reduceMotionSetting();
        QPixmap before;
        // Taken before the geometry changes, or the picture would already show the new size.
        if (fade) before = layer->grab();
        layer->setGeometry(placement.frame);
        placeActive();
        // The picture is measured in device pixels: at a scale of 2, a grab 1600 pixels wide
        // covers 800 units of the layer.
        if (fade && !before.isNull()) {
            new KeltoPageFade(layer, QRect(QPoint(0, 0), before.deviceIndependentSize().toSize()), before,
                              kOfficeSwitchKeepMs);
        }
    }
    // activate() also reads this rectangle: with a width of 0 it switches without a cross-fade.
    m_container->setInputRect(placement.visible ? placement.frame : QRect(0, 0, 0, 0));
    m_container->setExclusions(placement.exclusions);
    return nullptr;
}

// Switches the shown tab, or shows none. What an earlier switch left behind is cleared first: in A
// to B to C, A is taken off at once when C is asked for, and B becomes the outgoing tab. A
// cross-fade needs both tabs to be office tabs, a layer in use and motion not reduced; it keeps
// the old view beneath the new one for a while, with a picture of it fading on top. Asking for the
// active tab again does nothing.
void KeltoBrowserHost::activate(const std::optional<QString>& requested, bool reduceMotion) {
    if (requested == m_activeId) return;
    const qint64 generation = ++m_officeTransition;
    if (m_switchFade) delete m_switchFade.data();
    m_outgoingRemoval.cancel();
    if (m_outgoingOfficeView) {
        removeFromLayer(m_outgoingOfficeView);
        m_outgoingOfficeView = nullptr;
    }
    KeltoWebView* outgoing = m_activeId ? tab(*m_activeId) : nullptr;
    KeltoWebView* incoming = requested ? tab(*requested) : nullptr;
    const bool crossFade = outgoing && incoming && m_container->inputRect().width() > 1 && officeTab(outgoing->tabId) &&
                           officeTab(incoming->tabId) && !reduceMotion && !reduceMotionSetting();
    QPixmap picture;
    if (outgoing) {
        if (crossFade) picture = outgoing->grab();
        // Moved by hand while the view is still in place; hiding a focused widget lets Qt choose
        // the next one.
        if (keyboardIn(outgoing) && m_flutterView && m_container->window()) {
            m_flutterView->setFocus(Qt::OtherFocusReason);
        }
        if (!crossFade) removeFromLayer(outgoing);
    }
    m_activeId = requested;
    if (!incoming) return;
    KeltoPageLayerView* layer = m_container->pageLayer();
    if (incoming->parentWidget() != layer) incoming->setParent(layer);
    placeActive();
    incoming->raise();
    incoming->show();
    if (!crossFade) return;
    m_outgoingOfficeView = outgoing;
    if (!picture.isNull()) m_switchFade = new KeltoPageFade(layer, outgoing->geometry(), picture, kOfficeSwitchFadeMs);
    QPointer<KeltoBrowserHost> self(this);
    QPointer<KeltoWebView> old(outgoing);
    m_outgoingRemoval = Clock::current().singleShot(
        kOfficeSwitchKeepMs,
        [self, old, generation] {
            // A later switch has raised the number and done its own clearing.
            if (!self || self->m_officeTransition != generation) return;
            if (old && self->m_outgoingOfficeView == old) removeFromLayer(old);
            self->m_outgoingOfficeView = nullptr;
        },
        this);
}

// ----- keyboard and input

QWidget* KeltoBrowserHost::firstResponder() const { return QApplication::focusWidget(); }

bool KeltoBrowserHost::keyboardIn(const QWidget* area) const {
    const QWidget* focus = firstResponder();
    // isAncestorOf() does not count the widget itself, hence the separate comparison. A null area
    // gives false.
    return area && focus && (focus == area || area->isAncestorOf(focus));
}

void KeltoBrowserHost::input(bool enabled) {
    m_container->setInputEnabled(enabled);
    // A page that holds the keyboard gives it back to the interface, so keys do not go on reaching
    // it.
    if (!enabled && m_container->window() && m_flutterView && keyboardIn(m_container->pageLayer())) {
        m_flutterView->setFocus(Qt::OtherFocusReason);
    }
}

void KeltoBrowserHost::focusFlutter() {
    if (m_flutterView && m_container->window()) m_flutterView->setFocus(Qt::OtherFocusReason);
}

void KeltoBrowserHost::focusPage() {
    KeltoWebView* view = m_activeId ? tab(*m_activeId) : nullptr;
    if (!view || !m_container->window() || view->refusesKeyboard()) return;
    view->setFocus(Qt::OtherFocusReason);
}

// Gives the keyboard back to the active page when the interface took it just after a press in that
// page. It acts only if input is enabled, the press is younger than the window, and the focus sits
// in the interface on something that is not a text field; otherwise the user may be typing there.
void KeltoBrowserHost::reclaimKeyboard(const QString& id) {
    if (!m_activeId || id != *m_activeId) return;
    KeltoWebView* view = tab(id);
    if (!view || !m_container->inputEnabled()) return;
    const qint64 now = Clock::current().monotonicMicros();
    if (view->lastUserPress <= now - kReclaimWindowMicros) return;
    if (!m_container->window() || !m_flutterView) return;
    QWidget* focus = firstResponder();
    if (!keyboardIn(m_flutterView) || isTextView(focus)) return;
    if (!view->refusesKeyboard()) view->setFocus(Qt::OtherFocusReason);
}

// The point is in container coordinates; outside the container, or with nothing hit, the answer is
// "none". A widget that belongs to neither the page layer nor the interface is named by its class.
QString KeltoBrowserHost::hitName(const QPoint& point) const {
    QWidget* hit = m_container->rect().contains(point) ? m_container->hitTest(point) : nullptr;
    if (!hit) return QStringLiteral("none");
    KeltoPageLayerView* layer = m_container->pageLayer();
    if (hit == layer || layer->isAncestorOf(hit)) return QStringLiteral("page");
    if (m_flutterView && (hit == m_flutterView || m_flutterView->isAncestorOf(hit))) return QStringLiteral("flutter");
    return QString::fromLatin1(hit->metaObject()->className());
}

// Plays mouse input through the top-level window, so Qt itself picks the widget that receives it.
// Coordinates come in container units and are mapped to the window. A kind other than scroll,
// right or drag is played as a left click.
void KeltoBrowserHost::harnessMouse(const Json& args) {
    QWidget* window = m_container->window();
    if (!window || !window->windowHandle()) return;
    window->activateWindow();
    window->raise();
    QWindow* target = window->windowHandle();
    const QPointF start = m_container->mapTo(window, QPointF(num(args, "x"), num(args, "y")));
    const QString kind = jsonread::string(args, "kind", QStringLiteral("left"));
    // `button` is the one that caused the event and `held` the ones down after it: a left press
    // passes left twice, its release left and none, a move none and left.
    auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
        event.setTimestamp(quint64(Clock::current().monotonicMicros() / 1000));
        QCoreApplication::sendEvent(target, &event);
    };
    if (kind == QLatin1String("scroll")) {
        QWheelEvent event(start, target->mapToGlobal(start), QPoint(0, -40), QPoint(0, -40), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
        return;
    }
    const QPointF end = m_container->mapTo(window, QPointF(num(args, "tx"), num(args, "ty")));
    if (kind == QLatin1String("right")) {
        send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton);
    } else if (kind == QLatin1String("drag")) {
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    } else {
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    }
}

// Sends a press, an optional move and a release straight to the widget under the start point and
// answers that widget's class name, or null when nothing is hit. Without "tx" the end equals the
// start and no move is sent.
Json KeltoBrowserHost::harnessPress(const Json& args) {
    QWidget* window = m_container->window();
    if (!window) return nullptr;
    const QPoint start(browserlayout::roundPixel(num(args, "x")), browserlayout::roundPixel(num(args, "y")));
    const bool hasTarget = jsonread::member(args, "tx") != nullptr;
    const QPoint end =
        hasTarget ? QPoint(browserlayout::roundPixel(num(args, "tx")), browserlayout::roundPixel(num(args, "ty")))
                  : start;
    QWidget* hit = m_container->rect().contains(start) ? m_container->hitTest(start) : nullptr;
    if (!hit) return nullptr;
    // A sent event does not come from the window system, so the widget's click focus is applied by
    // hand.
    if (hit->isEnabled() && (hit->focusPolicy() & Qt::ClickFocus)) hit->setFocus(Qt::MouseFocusReason);
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF local = hit->mapFrom(m_container, QPointF(at));
        QMouseEvent event(type, local, m_container->mapTo(window, QPointF(at)), hit->mapToGlobal(local), button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(hit, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    if (end != start) send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    return text(QString::fromLatin1(hit->metaObject()->className()));
}

void KeltoBrowserHost::harnessKeys(const QString& typed) {
    QWidget* window = m_container->window();
    if (!window || !window->windowHandle()) return;
    QWindow* target = window->windowHandle();
    for (const QChar c : typed) {
        quint32 code = 0;
        switch (c.unicode()) {
            case 'a': code = 0; break;
            case 'b': code = 11; break;
            case 'c': code = 8; break;
            case 'x': code = 7; break;
            case 'y': code = 16; break;
            case 'z': code = 6; break;
            default: code = 0; break;
        }
        // Qt's letter keys use the upper-case code: 'a' gives 0x41, which is Qt::Key_A. The typed
        // case survives in the event's text.
        const int key = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(c.unicode());
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, 0, code, 0, QString(c));
            QCoreApplication::sendEvent(target, &event);
        }
    }
}

// ----- office tabs

bool KeltoBrowserHost::isOfficeHostPage(KeltoWebView* view) const {
    const auto origin = m_officeOrigins.find(view->tabId);
    return origin != m_officeOrigins.end() && browserurl::officeHostMatches(view->url(), origin->second);
}

// Makes a tab an office tab: from then on navigation is held to this origin and downloads are
// cancelled. A missing tab or unusable origin throws before anything is changed.
Json KeltoBrowserHost::officeConfigure(const QString& id, const QString& originText) {
    KeltoWebView* view = tab(id);
    const auto origin = browserurl::officeOrigin(originText);
    if (!view || !origin)
        throw ChannelError(QStringLiteral("office_origin_invalid"), QStringLiteral("办公组件地址无效"));
    m_officeOrigins[id] = *origin;
    view->claimsSaveShortcut = true;
    return nullptr;
}

// Fails the calls of one tab and leaves the others. An entry is erased before its waiter is told,
// so an answer the page posts later finds no key.
void KeltoBrowserHost::failOfficeCalls(const QString& id) {
    for (auto it = m_officeReplies.begin(); it != m_officeReplies.end();) {
        if (it->second.first == id) {
            KeltoBrowserReply reply = it->second.second;
            it = m_officeReplies.erase(it);
            reply.fail(ChannelError(QStringLiteral("office_session_expired"), QStringLiteral("办公会话已变更")));
        } else {
            ++it;
        }
    }
}

// Runs one operation in the office page and waits for its outcome. The reply is stored under a
// fresh nonce, the script starts the page's asynchronous call, and the page posts the nonce with
// the outcome, which the tab's onReply callback hands to the waiter. Arguments are taken by value
// because they must live in the coroutine frame across the wait. The script's three placeholders
// are filled by one arg() call, so a "%2" inside the payload is left as it is.
QCoro::Task<Json> KeltoBrowserHost::officeInvoke(QString id, QString operation, Json payload) {
    KeltoWebView* view = tab(id);
    if (!view || !isOfficeHostPage(view) || !officeOperations().contains(operation) || !payload.is_object()) {
        throw ChannelError(QStringLiteral("office_session_invalid"), QStringLiteral("办公会话不可用"));
    }
    // The office check above proves that the entry exists. The copy is what the origin is compared
    // with after the wait.
    const QUrl origin = m_officeOrigins.at(id);
    const QString key = nonce();
    KeltoBrowserReply reply;
    // Stored before the script starts, so a quick answer finds its entry.
    m_officeReplies.emplace(key, std::make_pair(id, reply));
    // The page cannot be awaited from here: it runs the call and posts the
    // outcome back with the nonce.
    const QString script =
        QStringLiteral(
            "(function (operation, payload, nonce) {"
            "  if (typeof window.__keltoReply !== 'function') return false;"
            "  (async function () {"
            "    var out;"
            "    try { out = {ok: true, value: await window.keltoOffice.invoke(operation, payload)}; }"
            "    catch (e) {"
            "      var m = (e && typeof e.message === 'string') ? e.message : String(e);"
            "      out = {ok: false, error: m.slice(0, 500)};"
            "    }"
            "    window.__keltoReply(nonce, out);"
            "  })();"
            "  return true;"
            "})(%1, %2, %3)")
            .arg(dumpJsonString(Json(text(operation))), dumpJsonString(payload), dumpJsonString(Json(text(key))));
    QPointer<KeltoBrowserHost> self(this);
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, key](const QVariant& started) {
        // True means the page will post the outcome. Otherwise nothing would ever come, so the
        // call is failed now, unless it has been settled already.
        if (!self || started.toBool()) return;
        const auto found = self->m_officeReplies.find(key);
        if (found == self->m_officeReplies.end()) return;
        KeltoBrowserReply waiting = found->second.second;
        self->m_officeReplies.erase(found);
        waiting.fail(ChannelError(QStringLiteral("office_operation_failed"), QStringLiteral("办公组件返回无效结果")));
    });
    QPointer<KeltoWebView> tabView(view);
    auto waiting = reply.wait();
    Json result = co_await waiting;
    // The page answered; the session must still be the one asked.
    if (!self || !tabView || self->tab(id) != tabView || self->m_officeOrigins.count(id) == 0 ||
        self->m_officeOrigins.at(id) != origin || !self->isOfficeHostPage(tabView)) {
        throw ChannelError(QStringLiteral("office_session_expired"), QStringLiteral("办公会话已变更"));
    }
    const Json* ok = jsonread::member(result, "ok");
    if (!ok || !ok->is_boolean()) {
        throw ChannelError(QStringLiteral("office_operation_failed"), QStringLiteral("办公组件返回无效结果"));
    }
    if (!ok->get<bool>()) {
        const auto error = jsonread::optString(result, "error");
        throw ChannelError(QStringLiteral("office_operation_failed"), error ? *error : QStringLiteral("办公操作失败"));
    }
    const Json* value = jsonread::member(result, "value");
    Json answer = value ? *value : Json();
    co_return answer;
}

// ----- small services

QCoro::Task<Json> KeltoBrowserHost::screenshot(QString id) {
    KeltoWebView* view = tab(id);
    if (!view) throw ChannelError(QStringLiteral("browser_closed"), QStringLiteral("浏览器标签已关闭"));
    const QPixmap picture = view->grab();
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        throw ChannelError(QStringLiteral("capture_failed"), QStringLiteral("截图失败"));
    }
    co_return Json::binary(std::vector<std::uint8_t>(png.begin(), png.end()));
}

Json KeltoBrowserHost::diagnostics() const {
    const QRect frame = m_container->pageLayer()->geometry();
    Json tabs = Json::object();
    for (const auto& [id, view] : m_tabs) {
        tabs[text(id)] = Json{{"url", text(absolute(view->url()))}, {"commits", view->commits}};
    }
    QWidget* window = m_container->window();
    QWidget* focus = firstResponder();
    const bool opaque =
        !m_flutterView || m_flutterView->autoFillBackground() || m_flutterView->testAttribute(Qt::WA_OpaquePaintEvent);
    return Json{{"pageFrame", Json::array({frame.x(), frame.y(), frame.width(), frame.height()})},
                {"inputEnabled", m_container->inputEnabled()},
                {"exclusions", m_container->exclusions().size()},
                {"active", text(m_activeId.value_or(QString()))},
                {"tabs", tabs},
                {"keyboardInPage", keyboardIn(m_container->pageLayer())},
                {"keyboardHolder", text(window && focus ? QString::fromLatin1(focus->metaObject()->className())
                                                        : QStringLiteral("none"))},
                {"flutterLayerOpaque", opaque},
                {"appActive", QGuiApplication::applicationState() == Qt::ApplicationActive},
                {"windowKey", window != nullptr && window->isActiveWindow()}};
}

// ----- page actions

QString KeltoBrowserHost::actionScript() {
    // perform() puts the arguments in brackets right after this text, so the resource must hold an
    // expression that gives a function.
    static const QString script = [] {
        QFile file(QStringLiteral(":/kelto/browser/kelto_page_actions.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return script;
}

QString KeltoBrowserHost::scriptMessage(const Json& outcome) {
    if (const auto error = jsonread::optString(outcome, "error")) return *error;
    return QStringLiteral("网页脚本执行失败");
}

// Waits for a loading page before acting on it. The deadline is fixed once, and the tab is looked
// up anew in each round because its view may be deleted during the sleep.
QCoro::Task<Json> KeltoBrowserHost::pageAction(QString id, QString operation, Json args) {
    if (!tab(id)) throw tabClosed();
    QPointer<KeltoBrowserHost> self(this);
    const qint64 deadline = Clock::current().monotonicMicros() + kLoadWaitMicros;
    for (;;) {
        // A tab closed, or a host gone, during the wait ends it.
        KeltoWebView* view = self ? self->tab(id) : nullptr;
        if (!view) throw tabClosed();
        if (!view->loading) break;
        if (Clock::current().monotonicMicros() > deadline) {
            throw ChannelError(QStringLiteral("page_loading"), QStringLiteral("页面仍在加载，请稍后重新读取"));
        }
        co_await sleepFor(kLoadRecheckMs);
    }
    // The loop is left only after a live host and tab were seen, with no wait since, so self can
    // be used.
    auto performing = self->perform(id, operation, std::move(args));
    Json answer = co_await performing;
    co_return answer;
}

// Runs one page action and returns its value. The call is embedded in a script as JSON, and the
// result comes back as JSON text; anything that cannot be parsed leaves the outcome null and fails
// the check on "ok". For a click the page only supplies the point, and the host then sends the
// mouse events itself.
QCoro::Task<Json> KeltoBrowserHost::perform(QString id, QString operation, Json args) {
    KeltoWebView* view = tab(id);
    if (!view) throw tabClosed();
    args.erase("id");
    const Json call{{"operation", text(operation)}, {"args", std::move(args)}};
    // A NaN would arrive in the page as null, so it is refused beforehand.
    if (!writable(call)) throw ChannelError(QStringLiteral("invalid_arguments"), QStringLiteral("参数无效"));
    view->setAgentInputUntil(Clock::current().monotonicMicros() + kAgentInputBeforeMicros);
    // The wrapper turns a thrown error into data: the page's own message is
    // what the agent reads.
    const QString source = QStringLiteral("JSON.stringify((function () { try { return {ok: true, value: ") +
                           actionScript() + QLatin1Char('(') + dumpJsonString(call) +
                           QStringLiteral(
                               ")}; } catch (e) { return {ok: false, error: (e && typeof e.message === 'string') ? "
                               "e.message : String(e)}; } })())");
    KeltoBrowserReply reply;
    QPointer<KeltoWebView> tabView(view);
    // A page deleted with the tab may never call back.
    const QMetaObject::Connection gone =
        connect(view, &QObject::destroyed, view, [reply]() mutable { reply.fail(tabClosed()); });
    view->page()->runJavaScript(source, QWebEngineScript::MainWorld, [reply](const QVariant& result) mutable {
        Json outcome;
        if (result.typeId() == QMetaType::QString) {
            try {
                outcome = parseJson(result.toString());
            } catch (const Failure&) {
            }
        }
        reply.succeed(std::move(outcome));
    });
    QPointer<KeltoBrowserHost> self(this);
    auto waiting = reply.wait();
    const Json outcome = co_await waiting;
    if (tabView) {
        disconnect(gone);
        tabView->setAgentInputUntil(Clock::current().monotonicMicros() + kAgentInputAfterMicros);
    }
    const Json* ok = jsonread::member(outcome, "ok");
    if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
        throw ChannelError(QStringLiteral("browser_action_failed"), scriptMessage(outcome));
    }
    const Json* value = jsonread::member(outcome, "value");
    Json answer = value ? *value : Json();
    const Json* x = jsonread::member(answer, "x");
    const Json* y = jsonread::member(answer, "y");
    if (operation == QLatin1String("click") && x && y && x->is_number() && y->is_number() && self) {
        if (tabView) self->clickAtPage(tabView, QPointF(x->get<double>(), y->get<double>()));
        // x and y point into the old answer, so it is replaced only after the click has used them.
        answer = Json{{"status", "performed"}, {"requires_verification", true}, {"method", "native_click"}};
    }
    co_return answer;
}

// Clicks a point given in page units by sending Qt mouse events to the render widget. The agent
// flag is raised around the events, and the widget that had the keyboard is remembered so it can
// get it back.
void KeltoBrowserHost::clickAtPage(KeltoWebView* view, QPointF point) {
    // A tab off the layer has no window to click in.
    QWidget* window = m_container->window();
    if (!window || view->window() != window) return;
    QWidget* target = view->renderWidget();
    // At a zoom of 1.5 the page point (100, 40) lies at (150, 60) in the view.
    const QPointF local = target->mapFrom(view, point * view->page()->zoomFactor());
    QPointer<QWidget> remembered = firstResponder();
    view->setAgentInput(true);
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, local, target->mapTo(window, local), target->mapToGlobal(local), button, held,
                          Qt::NoModifier);
        event.setTimestamp(quint64(Clock::current().monotonicMicros() / 1000));
        QCoreApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // The click may move the keyboard; it stays moved only if a page had it.
    KeltoPageLayerView* layer = m_container->pageLayer();
    if (remembered && firstResponder() != remembered && remembered != layer && !layer->isAncestorOf(remembered)) {
        remembered->setFocus(Qt::OtherFocusReason);
    }
    view->setAgentInput(false);
}

// Loads an address and answers when the load has ended. An address without a scheme, such as
// "docs/a.html", or one the URL rules refuse for this tab throws invalid_url and loads nothing.
QCoro::Task<Json> KeltoBrowserHost::navigate(QString id, QString urlText) {
    KeltoWebView* view = tab(id);
    const QUrl url(urlText);
    if (!view || !url.isValid() || url.scheme().isEmpty() || !browserurl::allowed(url, view->fileRoot)) {
        throw ChannelError(QStringLiteral("invalid_url"), QStringLiteral("只支持 HTTP(S) 网页与项目内文件"));
    }
    // Begun before the load, so a load that ends quickly finds its waiter.
    auto waiting = m_navigation.begin(id);
    if (url.scheme().toLower() == QLatin1String("file") && view->fileRoot) {
        // fromLocalFile() takes only a path, so the query and the fragment are carried over by
        // hand.
        QUrl file = QUrl::fromLocalFile(browserurl::resolvedPath(url.path()));
        file.setQuery(url.query());
        file.setFragment(url.fragment());
        view->load(file);
    } else {
        view->load(QWebEngineHttpRequest(url));
    }
    Json answer = co_await waiting;
    co_return answer;
}

// Matches the method name and forwards the call; an unmatched name throws MethodNotImplemented.
// Stop, zoom, emulate and the history methods quietly do nothing for an unknown id, while
// navigate, screenshot and the page actions throw. Arguments are taken by value, since they must
// outlive the waits inside.
QCoro::Task<Json> KeltoBrowserHost::handle(QString method, Json args) {
    const QString id = str(args, "id");
    if (method == QLatin1String("profile")) {
        useProfile(str(args, "key"));
        co_return Json();
    }
    if (method == QLatin1String("create")) {
        if (!tab(id)) makeTab(id, browserurl::fileRootFor(str(args, "root")));
        co_return Json();
    }
    if (method == QLatin1String("officeConfigure")) co_return officeConfigure(id, str(args, "origin"));
    if (method == QLatin1String("officeInvoke")) {
        const Json* payload = jsonread::member(args, "payload");
        auto invoking = officeInvoke(id, str(args, "operation"), payload ? *payload : Json());
        Json answer = co_await invoking;
        co_return answer;
    }
    if (method == QLatin1String("close")) {
        close(id);
        co_return Json();
    }
    if (method == QLatin1String("activate")) {
        const Json* requested = jsonread::member(args, "id");
        // A missing or non-string id means no active tab, which differs from a tab whose id is
        // empty.
        activate(requested && requested->is_string() ? std::optional<QString>(id) : std::nullopt,
                 flag(args, "reduceMotion"));
        co_return Json();
    }
    if (method == QLatin1String("layout")) co_return layout(args);
    if (method == QLatin1String("input")) {
        input(flag(args, "enabled"));
        co_return Json();
    }
    if (method == QLatin1String("focusFlutter")) {
        focusFlutter();
        co_return Json();
    }
    if (method == QLatin1String("focusPage")) {
        focusPage();
        co_return Json();
    }
    if (method == QLatin1String("reclaimKeyboard")) {
        const Json* requested = jsonread::member(args, "id");
        if (requested && requested->is_string()) reclaimKeyboard(id);
        co_return Json();
    }
    if (method == QLatin1String("navigate")) {
        auto navigating = navigate(id, str(args, "url"));
        Json answer = co_await navigating;
        co_return answer;
    }
    if (method == QLatin1String("back") || method == QLatin1String("forward") || method == QLatin1String("reload")) {
        if (KeltoWebView* view = tab(id)) {
            if (method == QLatin1String("back"))
                view->back();
            else if (method == QLatin1String("forward"))
                view->forward();
            else
                view->reload();
        }
        co_return Json{{"status", "requested"}};
    }
    if (method == QLatin1String("stop")) {
        if (KeltoWebView* view = tab(id)) view->stop();
        co_return Json();
    }
    if (method == QLatin1String("zoom")) {
        if (KeltoWebView* view = tab(id)) {
            // A factor of 5 becomes 3.0 and 0.1 becomes 0.3. No signal is watched for zoom, so the
            // state is sent by hand.
            view->page()->setZoomFactor(std::clamp(num(args, "factor"), 0.3, 3.0));
            scheduleState(id);
        }
        co_return Json();
    }
    if (method == QLatin1String("emulate")) {
        if (KeltoWebView* view = tab(id)) {
            const double width = num(args, "width");
            view->emulatedWidth = width > 0 ? std::optional<double>(width) : std::nullopt;
            if (m_activeId == id) placeActive();
        }
        co_return Json();
    }
    if (method == QLatin1String("clearData")) {
        m_stores.clearData();
        co_return Json();
    }
    if (method == QLatin1String("comment")) {
        const bool enabled = flag(args, "enabled");
        // Remembered by id, so didFinish() can set the flag again in the next document.
        m_commentMode[id] = enabled;
        if (KeltoWebView* view = tab(id)) {
            view->page()->runJavaScript(
                QStringLiteral("window.__keltoComment = ") +
                    (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral("; document.querySelector('[data-kelto-comment-overlay]')?.remove();"),
                QWebEngineScript::MainWorld);
        }
        co_return Json{{"enabled", enabled}};
    }
    if (method == QLatin1String("screenshot")) {
        auto capturing = screenshot(id);
        Json answer = co_await capturing;
        co_return answer;
    }
    if (method == QLatin1String("diagnostics")) co_return diagnostics();
    if (method == QLatin1String("hitTest")) {
        const QPoint point(browserlayout::roundPixel(num(args, "x")), browserlayout::roundPixel(num(args, "y")));
        co_return text(hitName(point));
    }
    if (method == QLatin1String("harnessMouse")) {
        harnessMouse(args);
        co_return Json();
    }
    if (method == QLatin1String("harnessPress")) co_return harnessPress(args);
    if (method == QLatin1String("harnessKeys")) {
        harnessKeys(str(args, "text"));
        co_return Json();
    }
    if (isPageAction(method)) {
        auto acting = pageAction(id, method, std::move(args));
        Json answer = co_await acting;
        co_return answer;
    }
    throw MethodNotImplemented(QString::fromLatin1(kChannelName), method);
}

}  // namespace kelto
