/*
 * Loads small packages into a real web view and watches what reaches the host. What a page's
 * script passes to `report` arrives at GuestHost as a recorded "request", which the test can
 * inspect and answer whenever it likes. Most tests make the view, start it, wait for "ready", and
 * then step through the requests with an index that moves forward. The rest of the file checks how
 * a session ends: by the host, by a fault in the page, by a lost renderer or by a page that does
 * not load in time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWebEngineView>

#include <set>

#include <signal.h>

#include "engine/testing/test_support.h"
#include "runner/kelto_jorv_app_window.h"
#include "runner/kelto_kuv_view.h"
#include "runner/kuv_package_resources.h"
#include "runner/testing/kuv_web_testing.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// Generous: pages start slowly on a loaded machine.
constexpr int kWaitMs = 60000;

// Keeps the reply callback along with the call, so a test can answer late or leave the page
// waiting.
struct HostCall {
    QString method;
    std::optional<Json> arguments;
    JorvKuvReplyCallback reply;
};

// The host end of a view's bridge: records the view's calls.
struct GuestHost {
    std::shared_ptr<JorvKuvBridge> bridge;
    // Calls are only added, so an index into this list stays good for the whole test.
    std::vector<HostCall> calls;
    int detached = 0;

    // Both callbacks keep `this`. The host must not move and must outlive the view, so the tests
    // declare it first.
    GuestHost() {
        bridge = JorvKuvBridge::create(
            [this](const QString& method, std::optional<Json> arguments, JorvKuvReplyCallback reply) {
                calls.push_back({method, std::move(arguments), std::move(reply)});
            });
        bridge->detach = [this] { ++detached; };
    }
    // A host call; the view answers at once.
    static JorvKuvReply call(const JorvKuvCall& receive, const QString& method, std::optional<Json> argument = {}) {
        // Takes the handler as an argument so that a copy can still be called after the bridge has
        // dropped its own. The view has to answer before `receive` returns, as the callback writes
        // to this local.
        std::optional<JorvKuvReply> answer;
        receive(method, std::move(argument), [&](JorvKuvReply reply) { answer = std::move(reply); });
        EXPECT_TRUE(answer) << method.toStdString();
        return answer.value_or(JorvKuvReply());
    }
    JorvKuvReply call(const QString& method, std::optional<Json> argument = {}) {
        return call(bridge->receive, method, std::move(argument));
    }
    // The index of the first call of `method` from `from` on, waiting for it.
    std::optional<size_t> waitFor(const QString& method, size_t from = 0, int timeoutMs = kWaitMs) {
        // Calls already recorded count too, so the wait can end at once. To wait for a new call,
        // pass a `from` beyond the old ones.
        std::optional<size_t> found;
        test::spinUntil(
            [&] {
                for (size_t i = from; i < calls.size(); ++i) {
                    if (calls[i].method == method) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The "input" of the next page request from `from` on.
    std::optional<Json> nextRequest(size_t& from) {
        const auto index = waitFor(QStringLiteral("request"), from);
        if (!index) return std::nullopt;
        // Afterwards `from` - 1 is the call just read. With "ready" at 0 and a request at 1,
        // `from` becomes 2 and calls[1] holds the reply to use. A timeout leaves `from` as it was.
        from = *index + 1;
        return (*calls[*index].arguments)["request"].value("input", Json());
    }
    int count(const QString& method) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.method == method; }));
    }
};

// `kClosed` answers a "notify" when no session runs, even before the first "start". `kUnavailable`
// answers a "start" that cannot be carried out.
const JorvKuvFailure kClosed{QStringLiteral("session_closed"), QStringLiteral("应用已关闭")};
const JorvKuvFailure kUnavailable{QStringLiteral("session_unavailable"), QStringLiteral("应用会话不可用")};

std::unique_ptr<KeltoKuvView> makeView(GuestHost& host, const Json& package, const char* session = "s1") {
    auto view = std::make_unique<KeltoKuvView>(host.bridge, Json{{"sessionId", session}, {"package", package}});
    view->resize(480, 360);
    view->show();
    return view;
}

// Started and ready, or a test failure.
bool startAndWaitReady(GuestHost& host) {
    // A refused "start" is recorded but does not stop the helper; the caller's ASSERT on the
    // result ends the test if "ready" does not come.
    EXPECT_EQ(host.call(QStringLiteral("start")), JorvKuvReply());
    return host.waitFor(QStringLiteral("ready")).has_value();
}

TEST(KeltoKuvView, HostCallsAreAnsweredByTheTable) {
    GuestHost host;
    auto view = makeView(host, test::kuvPackage(""));
    // Kept because "dispose" clears the handler on the bridge, and the second half of the test
    // calls it after that.
    const JorvKuvCall receive = host.bridge->receive;
    EXPECT_EQ(host.call(QStringLiteral("reload")),
              JorvKuvReply(JorvKuvFailure{QStringLiteral("unsupported_method"), QStringLiteral("不支持的视图操作")}));
    EXPECT_EQ(host.call(QStringLiteral("notify"), Json("text")), JorvKuvReply(kClosed));
    EXPECT_EQ(host.call(QStringLiteral("notify")), JorvKuvReply(kClosed));
    EXPECT_EQ(host.call(QStringLiteral("dispose")), JorvKuvReply());
    EXPECT_FALSE(view->isActive());
    EXPECT_FALSE(host.bridge->receive);
    EXPECT_EQ(host.detached, 1);
    // The handler itself, kept by a host past the end.
    EXPECT_EQ(GuestHost::call(receive, QStringLiteral("dispose")), JorvKuvReply());
    EXPECT_EQ(GuestHost::call(receive, QStringLiteral("start")), JorvKuvReply(kUnavailable));
    EXPECT_EQ(GuestHost::call(receive, QStringLiteral("notify"), Json::object()), JorvKuvReply(kClosed));
    // The second "dispose" was answered like the first but must not detach the bridge again.
    EXPECT_EQ(host.detached, 1);
    EXPECT_TRUE(view->webView()->url().isEmpty());
    view.reset();
    // With the view destroyed the answer to "start" changes from unavailable to closed. The
    // handler has to notice that its view is gone.
    EXPECT_EQ(GuestHost::call(receive, QStringLiteral("start")), JorvKuvReply(kClosed));

    // No session, or arguments that are no map: nothing to start.
    for (const Json& arguments : {json(R"({"sessionId":"","package":{}})"), json(R"({"sessionId":7})"), json("[1]")}) {
        GuestHost other;
        KeltoKuvView unsessioned(other.bridge, arguments);
        EXPECT_EQ(other.call(QStringLiteral("start")), JorvKuvReply(kUnavailable)) << dumpJson(arguments);
        EXPECT_TRUE(unsessioned.webView()->url().isEmpty());
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST(KeltoKuvView, ThePageTalksToItsHostBothWays) {
    GuestHost host;
    auto view = makeView(host, test::kuvPackage(R"JS(
report({step: 'first'}).then((answer) => report({echo: answer}));
for (const name of ['jorv.changed', 'jorv.closed'])
  window.addEventListener(name, (event) => report({event: name, detail: event.detail}));
window.addEventListener('jorv.changed', (event) => {
  if (event.detail.value === 'translucent') document.body.style.background = 'rgba(250, 250, 250, 0.5)';
  if (event.detail.value === 'light') document.body.style.background = 'rgb(250, 250, 250)';
});
)JS",
                                                Json{{"style.css", "body { background: rgb(16, 18, 15); }"}}));
    std::vector<std::pair<QColor, bool>> appearances;
    view->onAppearance = [&](const QColor& colour, bool dark) { appearances.emplace_back(colour, dark); };
    ASSERT_TRUE(startAndWaitReady(host));
    EXPECT_EQ(host.calls[*host.waitFor(QStringLiteral("ready"))].arguments, json(R"({"sessionId":"s1"})"));
    // A second start is refused and loads nothing more.
    EXPECT_EQ(host.call(QStringLiteral("start")), JorvKuvReply(kUnavailable));

    // Starts at the beginning of the list; nextRequest passes over the "ready" call by its method
    // name.
    size_t at = 0;
    EXPECT_EQ(host.nextRequest(at), json(R"({"step":"first"})"));
    EXPECT_EQ((*host.calls[at - 1].arguments)["sessionId"], "s1");
    // Answering resolves the promise in the page, whose continuation sends the answer back as the
    // next request.
    host.calls[at - 1].reply(Json{{"ok", true}, {"value", 42}});
    EXPECT_EQ(host.nextRequest(at), json(R"({"echo":{"ok":true,"value":42}})"));

    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"event":"data.changed","value":{"n":1}})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at),
              json(R"({"event":"jorv.changed","detail":{"event":"data.changed","value":{"n":1}}})"));
    // A notification without an "event" counts as a change, and its detail gains no such key.
    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"value":2})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at), json(R"({"event":"jorv.changed","detail":{"value":2}})"));
    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"event":"session.closed"})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at), json(R"({"event":"jorv.closed","detail":{"event":"session.closed"}})"));

    // The package's dark body, then a translucent one (never reported), then a light one.
    ASSERT_TRUE(test::spinUntil([&] { return !appearances.empty(); }, kWaitMs));
    EXPECT_EQ(appearances[0].first, QColor(16, 18, 15));
    EXPECT_TRUE(appearances[0].second);
    // The page reports each notification before it repaints, because that listener was added
    // first. A request seen here does not mean that the colour has changed, hence the separate
    // wait below.
    for (const char* value : {"translucent", "light"}) {
        EXPECT_EQ(host.call(QStringLiteral("notify"), Json{{"event", "look"}, {"value", value}}), JorvKuvReply());
        ASSERT_TRUE(host.nextRequest(at));
    }
    ASSERT_TRUE(test::spinUntil([&] { return appearances.size() >= 2; }, kWaitMs));
    // Leaves time for a surplus report. Had the translucent colour been reported, the list would
    // grow to three.
    test::spinFor(300);
    ASSERT_EQ(appearances.size(), 2u);
    EXPECT_EQ(appearances[1].first, QColor(250, 250, 250));
    EXPECT_FALSE(appearances[1].second);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
}

TEST(KeltoKuvView, ThePageStaysOnItsOwnIndexAndShowsNothing) {
    GuestHost host;
    auto view = makeView(host, test::kuvPackage(R"JS(
const link = document.createElement('a');
link.href = 'other.html';
document.body.append(link);
link.click();
const form = document.createElement('form');
form.action = 'https://example.com/';
document.body.append(form);
form.submit();
location.href = 'index.html?x=1';
location.assign('index.html');
location.reload();
const frame = document.createElement('iframe');
frame.src = 'other.html';
document.body.append(frame);
const opened = window.open('other.html');
const found = {opened: opened === null, confirm: confirm('ok?'), prompt: prompt('name?')};
alert('hello');
navigator.mediaDevices.getUserMedia({video: true, audio: true}).then(
    () => 'granted', (error) => error.name).then((media) => {
  found.media = media;
  setTimeout(() => report(Object.assign(found, {href: location.href, frame: String(frame.contentWindow.location.href)})), 800);
});
)JS",
                                                Json{{"other.html", "<p>other</p>"}}));
    ASSERT_TRUE(startAndWaitReady(host));
    size_t at = 0;
    // The page reports 800 ms after the media request settles, so a navigation that was let
    // through would have had time to happen.
    const auto found = host.nextRequest(at);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["opened"], true);
    // The dialogs answer as if dismissed, and without showing anything that would hold up the
    // script.
    EXPECT_EQ((*found)["confirm"], false);
    EXPECT_EQ((*found)["prompt"], nullptr);
    // Denied, or no device to ask for (this machine has none).
    EXPECT_NE((*found)["media"], "granted");
    // Still the plain index address: the link, the form and the address with "?x=1" have all left
    // it alone.
    EXPECT_EQ((*found)["href"], view->resources().indexUrl().toString().toStdString());
    EXPECT_NE((*found)["frame"], "jorv-kuv://" + view->resources().origin().toStdString() + "/other.html");
    EXPECT_EQ(view->webView()->url(), view->resources().indexUrl());
    // One "ready" in all, so neither the reload nor the repeated address led to a second start.
    EXPECT_EQ(host.count(QStringLiteral("ready")), 1);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
}

TEST(KeltoKuvView, APageFaultEndsTheAppAndAFailedImageDoesNot) {
    struct Case {
        const char* name;
        std::optional<std::string> ui;  // none: the package has no ui.js
        bool fails;
    };
    // The first two scripts report once before they fail, so the fault comes from a page that was
    // already talking to its host.
    const std::vector<Case> cases = {
        {"throw", "report({}); throw new Error('boom');", true},
        {"rejection", "report({}); Promise.reject(new Error('no'));", true},
        {"no ui.js", std::nullopt, true},
        {"image", R"JS(const img = new Image(); img.onerror = () => report({image: 'failed'});
            img.src = 'missing.png'; document.body.append(img);
            // A data: image is the package's own and loads.
            const dot = new Image(); dot.onload = () => report({data: 'loaded'});
            dot.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';)JS",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuestHost host;
        Json pack = test::kuvPackage(c.ui.value_or(""));
        // An empty string would still be a script that loads. The key has to go for the file to be
        // missing.
        if (!c.ui) pack["assets"].erase("ui.js");
        auto view = makeView(host, pack);
        // "ready" comes in the failing cases as well, even without ui.js; the fault is reported
        // after it.
        ASSERT_TRUE(startAndWaitReady(host));
        if (c.fails) {
            const auto failed = host.waitFor(QStringLiteral("failed"));
            ASSERT_TRUE(failed);
            EXPECT_EQ(host.calls[*failed].arguments, json(R"({"sessionId":"s1","code":"application_ui_failed"})"));
            EXPECT_FALSE(view->isActive());
            EXPECT_GT(*failed, *host.waitFor(QStringLiteral("ready")));
        } else {
            size_t at = 0;
            // The two images finish in either order, so the reports are compared as a set.
            std::set<Json> seen;
            for (int i = 0; i < 2; ++i) seen.insert(host.nextRequest(at).value_or(Json()));
            EXPECT_EQ(seen, (std::set<Json>{json(R"({"image":"failed"})"), json(R"({"data":"loaded"})")}));
            // A failure reported late would still be caught by the count below.
            test::spinFor(300);
            EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
            EXPECT_TRUE(view->isActive());
        }
    }
}

// A frame made by script never loads a document, and the engine puts no
// script into it: it has no handlers to post to, so nothing it does reaches
// the host.
TEST(KeltoKuvView, ASubFrameCannotReachTheHost) {
    GuestHost host;
    auto view = makeView(host, test::kuvPackage(R"JS(
const frame = document.createElement('iframe');
document.body.append(frame);
const inner = frame.contentWindow;
const post = inner.webkit && inner.webkit.messageHandlers
    ? inner.webkit.messageHandlers.jorv.postMessage({id: 99, method: 'query'}) : Promise.resolve('no shim');
post.then((answer) => report({answer}));
)JS"));
    ASSERT_TRUE(startAndWaitReady(host));
    size_t at = 0;
    // The page posts through the frame's handlers if it finds any, and reports "no shim" if it
    // finds none. The single request counted below is that report itself.
    EXPECT_EQ(host.nextRequest(at), json(R"({"answer":"no shim"})"));
    EXPECT_EQ(host.count(QStringLiteral("request")), 1);
}

TEST(KeltoKuvView, NoByteLeavesThePage) {
    // Listening before the page exists, so that even its earliest attempt would be counted.
    test::KuvEscapeListeners listeners;
    ASSERT_TRUE(listeners.listening());
    GuestHost host;
    auto view = makeView(host, listeners.escapesPackage());
    ASSERT_TRUE(startAndWaitReady(host));
    size_t at = 0;
    EXPECT_EQ(host.nextRequest(at), json(R"({"done":true})"));
    // The page has finished its attempts, but a connection or datagram could still be on its way.
    // One more second lets it arrive.
    test::spinFor(1000);
    EXPECT_EQ(listeners.connections(), 0);
    EXPECT_EQ(listeners.datagrams(), 0);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
}

TEST(KeltoKuvView, APageThatKeepsWebRtcNeverStarts) {
    KeltoKuvView::setRemovesPeerConnections(false);
    GuestHost host;
    auto view = makeView(host, test::kuvPackage("report({started: true});"));
    // Put back as soon as the view is made, so that later tests get the normal setting even if
    // this one stops early.
    KeltoKuvView::setRemovesPeerConnections(true);
    // "start" itself succeeds; the refusal comes afterwards as a "failed" call.
    EXPECT_EQ(host.call(QStringLiteral("start")), JorvKuvReply());
    const auto failed = host.waitFor(QStringLiteral("failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(host.calls[*failed].arguments, json(R"({"sessionId":"s1","code":"network_isolation_unavailable"})"));
    test::spinFor(500);
    EXPECT_EQ(host.count(QStringLiteral("ready")), 0);
    EXPECT_EQ(host.count(QStringLiteral("request")), 0);
    EXPECT_FALSE(view->isActive());
    EXPECT_EQ(host.detached, 1);
}

// A process can end between being listed and being read. The result is then empty and matches
// nothing in the checks that follow.
QByteArray procFile(pid_t pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

pid_t parentOf(pid_t pid) {
    const QByteArray status = procFile(pid, "status");
    const qsizetype at = status.indexOf("PPid:");
    // Cuts out the text between the label and the end of its line. For "PPid:\t42\n" at position 0
    // the newline is at 8, so three characters from 5 on are taken and trimmed to "42". Without
    // the label the result is 0.
    return at < 0 ? 0 : status.mid(at + 5, status.indexOf('\n', at) - at - 5).trimmed().toInt();
}

// The web engine's processes forked by its zygotes, which are this process's
// children: the renderers (the GPU and network run inside this process).
std::vector<pid_t> rendererProcesses() {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        // /proc also holds directories that are not processes; their names do not convert to a
        // number.
        const pid_t pid = entry.toInt(&number);
        if (!number || !procFile(pid, "cmdline").contains("QtWebEngineProcess")) continue;
        const pid_t parent = parentOf(pid);
        // Keeps grandchildren only. If this process is 100, its zygote 110 and a renderer 120,
        // then 120 is kept because the parent of 110 is 100, while 110 is dropped as a direct
        // child.
        if (parent != ::getpid() && parentOf(parent) == ::getpid()) found.push_back(pid);
    }
    return found;
}

TEST(KeltoKuvView, AnEndedRendererIsReportedOnceAndEndsWaitingRequests) {
    GuestHost host;
    auto view = makeView(host, test::kuvPackage("report({waiting: true});"));
    ASSERT_TRUE(startAndWaitReady(host));
    size_t at = 0;
    // This request stays unanswered, so one is waiting when the renderer ends.
    ASSERT_TRUE(host.nextRequest(at));
    const auto renderers = rendererProcesses();
    ASSERT_FALSE(renderers.empty());
    // SIGKILL cannot be caught, so the renderer gets no chance to shut down in order.
    for (const pid_t pid : renderers) ::kill(pid, SIGKILL);
    const auto failed = host.waitFor(QStringLiteral("failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(host.calls[*failed].arguments, json(R"({"sessionId":"s1","code":"renderer_terminated"})"));
    EXPECT_FALSE(view->isActive());
    // The waiting request was ended; the host's late answer goes nowhere.
    host.calls[at - 1].reply(Json{{"ok", true}});
    test::spinFor(500);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 1);
}

TEST(KeltoKuvView, AnIndexPageThatDoesNotLoadIn60SecondsFails) {
    // Set before the view is made, so that its time limit runs on this clock.
    test::ScopedManualClock clock;
    GuestHost host;
    auto view = makeView(host, test::kuvPackage(""));
    EXPECT_EQ(host.call(QStringLiteral("start")), JorvKuvReply());
    // One millisecond short of the limit nothing may have failed. The next step makes it exactly
    // 60,000.
    clock->advance(59'999);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
    clock->advance(1);
    ASSERT_EQ(host.count(QStringLiteral("failed")), 1);
    EXPECT_EQ(host.calls.back().arguments, json(R"({"sessionId":"s1","code":"renderer_failed"})"));
    EXPECT_FALSE(view->isActive());
    // The real page may finish loading during this time, and it must not bring a "ready" after the
    // failure.
    test::spinFor(500);
    EXPECT_EQ(host.count(QStringLiteral("ready")), 0);
}

// A small app as a user would see it, on a light and on a dark page.
TEST(KeltoKuvView, TheRunnerWindowTakesThePagesLook) {
    const std::string ui = R"JS(
const app = document.getElementById('app');
app.innerHTML = '<h1>今日待办</h1><ul><li>整理周报</li><li>回复设计评审</li><li>预约体检</li></ul>' +
    '<p class="note">3 项，已完成 1 项</p>';
report({drawn: true});
)JS";
    const std::string base =
        "body { margin: 0; padding: 24px; font-family: 'Noto Sans CJK SC', sans-serif; }"
        "h1 { font-size: 22px; } li { padding: 8px 0; } .note { opacity: 0.7; }";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        GuestHost host;
        Json assets = Json::object();
        // The colours come after the shared rules, so the two runs differ only in background and
        // text.
        assets["style.css"] = base + (dark ? "body { background: #16181b; color: #e8eaed; }"
                                           : "body { background: #fbfaf7; color: #202124; }");
        KeltoJorvAppWindow::Options options;
        options.variant = JorvAppVariant::Web;
        options.guestFactory = KeltoKuvView::factory();
        KeltoJorvAppWindow window(
            1, host.bridge, Json{{"title", "待办"}, {"sessionId", "s1"}, {"package", test::kuvPackage(ui, assets)}},
            options, nullptr, nullptr);
        // The qualified name picks the base class's resize in pixels, whatever the window class
        // itself offers under that name.
        window.QMainWindow::resize(420, 520);
        window.show(0);
        ASSERT_TRUE(startAndWaitReady(host));
        size_t at = 0;
        ASSERT_TRUE(host.nextRequest(at));
        // The window learns the colour some time after "ready", so both its dark flag and its
        // palette are waited for.
        ASSERT_TRUE(test::spinUntil(
            [&] {
                return window.isDark() == dark && window.palette().window().color() ==
                                                      (dark ? QColor(0x16, 0x18, 0x1b) : QColor(0xfb, 0xfa, 0xf7));
            },
            kWaitMs));
        EXPECT_EQ(window.state()["appearance"], dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua");
        // The window can take the colour before the page's own pixels are on screen.
        test::spinFor(500);
        const QImage image = window.grab().toImage();
        const QString path = test::artifactDir(QStringLiteral("jorv-guest")) +
                             (dark ? QStringLiteral("/web-app-dark.png") : QStringLiteral("/web-app-light.png"));
        ASSERT_TRUE(image.save(path));
        // The page itself is drawn, not only the window behind it.
        const QColor middle = image.pixelColor(image.width() / 2, image.height() - 40);
        EXPECT_EQ(middle, dark ? QColor(0x16, 0x18, 0x1b) : QColor(0xfb, 0xfa, 0xf7));
    }
}

}  // namespace
}  // namespace kelto
