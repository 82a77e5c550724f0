#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebEngineView>

#include <signal.h>

#include "engine/testing/test_support.h"
#include "runner/kelto_jorv_app_window.h"
#include "runner/kelto_kuv_view.h"
#include "runner/kuv_package_resources.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// Generous: pages start slowly on a loaded machine.
constexpr int kWaitMs = 60000;

struct HostCall {
    QString method;
    std::optional<Json> arguments;
    JorvKuvReplyCallback reply;
};

// The host end of a view's bridge: records the view's calls.
struct GuestHost {
    std::shared_ptr<JorvKuvBridge> bridge;
    std::vector<HostCall> calls;
    int detached = 0;

    GuestHost() {
        bridge = JorvKuvBridge::create([this](const QString& method, std::optional<Json> arguments,
                                              JorvKuvReplyCallback reply) {
            calls.push_back({method, std::move(arguments), std::move(reply)});
        });
        bridge->detach = [this] { ++detached; };
    }
    // A host call; the view answers at once.
    static JorvKuvReply call(const JorvKuvCall& receive, const QString& method, std::optional<Json> argument = {}) {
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
        from = *index + 1;
        return (*calls[*index].arguments)["request"].value("input", Json());
    }
    int count(const QString& method) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.method == method; }));
    }
};

const JorvKuvFailure kClosed{QStringLiteral("session_closed"), QStringLiteral("应用已关闭")};
const JorvKuvFailure kUnavailable{QStringLiteral("session_unavailable"), QStringLiteral("应用会话不可用")};

// Pages post their findings as requests; `report(value)` resolves to the answer.
const std::string kPrelude = R"JS(
let nextId = 0;
const report = (input) => window.webkit.messageHandlers.jorv.postMessage({id: ++nextId, method: 'dispatch', input});
)JS";

Json package(const std::string& ui, Json assets = Json::object()) {
    assets["ui.js"] = kPrelude + ui;
    return Json{{"title", "测试"}, {"assets", std::move(assets)}};
}

std::unique_ptr<KeltoKuvView> makeView(GuestHost& host, const Json& package, const char* session = "s1") {
    auto view = std::make_unique<KeltoKuvView>(host.bridge, Json{{"sessionId", session}, {"package", package}});
    view->resize(480, 360);
    view->show();
    return view;
}

// Started and ready, or a test failure.
bool startAndWaitReady(GuestHost& host) {
    EXPECT_EQ(host.call(QStringLiteral("start")), JorvKuvReply());
    return host.waitFor(QStringLiteral("ready")).has_value();
}

TEST(KeltoKuvView, HostCallsAreAnsweredByTheTable) {
    GuestHost host;
    auto view = makeView(host, package(""));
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
    EXPECT_EQ(host.detached, 1);
    EXPECT_TRUE(view->webView()->url().isEmpty());
    view.reset();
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
    auto view = makeView(host, package(R"JS(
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

    size_t at = 0;
    EXPECT_EQ(host.nextRequest(at), json(R"({"step":"first"})"));
    EXPECT_EQ((*host.calls[at - 1].arguments)["sessionId"], "s1");
    host.calls[at - 1].reply(Json{{"ok", true}, {"value", 42}});
    EXPECT_EQ(host.nextRequest(at), json(R"({"echo":{"ok":true,"value":42}})"));

    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"event":"data.changed","value":{"n":1}})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at), json(R"({"event":"jorv.changed","detail":{"event":"data.changed","value":{"n":1}}})"));
    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"value":2})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at), json(R"({"event":"jorv.changed","detail":{"value":2}})"));
    EXPECT_EQ(host.call(QStringLiteral("notify"), json(R"({"event":"session.closed"})")), JorvKuvReply());
    EXPECT_EQ(host.nextRequest(at), json(R"({"event":"jorv.closed","detail":{"event":"session.closed"}})"));

    // The package's dark body, then a translucent one (never reported), then a light one.
    ASSERT_TRUE(test::spinUntil([&] { return !appearances.empty(); }, kWaitMs));
    EXPECT_EQ(appearances[0].first, QColor(16, 18, 15));
    EXPECT_TRUE(appearances[0].second);
    for (const char* value : {"translucent", "light"}) {
        EXPECT_EQ(host.call(QStringLiteral("notify"), Json{{"event", "look"}, {"value", value}}), JorvKuvReply());
        ASSERT_TRUE(host.nextRequest(at));
    }
    ASSERT_TRUE(test::spinUntil([&] { return appearances.size() >= 2; }, kWaitMs));
    test::spinFor(300);
    ASSERT_EQ(appearances.size(), 2u);
    EXPECT_EQ(appearances[1].first, QColor(250, 250, 250));
    EXPECT_FALSE(appearances[1].second);
    EXPECT_EQ(host.count(QStringLiteral("failed")), 0);
}

}  // namespace
}  // namespace kelto
