/*
 * Drives the protocol between a page and its host with both ends replaced by recorders. A test
 * posts a message under a fresh nonce, the protocol either answers at once or passes a call to the
 * recorded host, and the test replies to that call, lets the manual clock run out or closes the
 * session. What the page would get is then looked up by nonce. The cases cover request validation,
 * limits, reuse of ids, the shape of answers, and the separate fault and appearance messages.
 */
#include <gtest/gtest.h>

#include "engine/testing/test_support.h"
#include "runner/kuv_page_protocol.h"

namespace kelto {
namespace {

Json json(std::string_view text) { return parseJson(text); }

// The reply callback is kept, not called, so a test decides when the host answers, in what order,
// and whether it answers late.
struct HostCall {
    QString method;
    std::optional<Json> arguments;
    JorvKuvReplyCallback reply;
};

// A protocol on a recording host and page.
struct Fixture {
    // Members are destroyed in reverse order, so the protocol goes before the bridge, the vectors
    // its hooks write to and the clock. Keep it declared after them.
    test::ScopedManualClock clock;
    std::vector<HostCall> calls;
    std::vector<std::pair<QString, Json>> answers;
    std::vector<std::pair<QColor, bool>> appearances;
    int faults = 0;
    bool admits = true;
    std::shared_ptr<JorvKuvBridge> bridge;
    std::unique_ptr<KuvPageProtocol> protocol;
    int nonce = 0;

    Fixture() {
        // The callbacks here and in the hooks capture this, so a Fixture must stay where it was
        // built and not be copied or moved.
        bridge = JorvKuvBridge::create(
            [this](const QString& method, std::optional<Json> arguments, JorvKuvReplyCallback reply) {
                calls.push_back({method, std::move(arguments), std::move(reply)});
            });
        KuvPageProtocol::Hooks hooks;
        hooks.admits = [this] { return admits; };
        hooks.answer = [this](const QString& n, const Json& answer) { answers.emplace_back(n, answer); };
        hooks.fault = [this] { ++faults; };
        hooks.appearance = [this](const QColor& colour, bool dark) { appearances.emplace_back(colour, dark); };
        protocol = std::make_unique<KuvPageProtocol>(bridge, QStringLiteral("s1"), std::move(hooks));
    }

    // Posts a body and gives its nonce.
    QString post(const QString& handler, const QByteArray& body) {
        // A new nonce for each post keeps answers apart even when two requests carry the same id.
        QString n = QString::number(++nonce);
        protocol->receive(handler, n, body);
        return n;
    }
    QString request(const Json& body) { return post(QStringLiteral("jorv"), dumpJsonBytes(body)); }
    static Json body(qint64 id, const char* method = "query") { return Json{{"id", id}, {"method", method}}; }
    // The answer the page got under that nonce, if any.
    std::optional<Json> answerOf(const QString& n) const {
        for (const auto& [key, value] : answers) {
            if (key == n) return value;
        }
        return std::nullopt;
    }
};

const Json kInvalid = json(R"({"ok":false,"error":{"code":"invalid_request","message":"应用请求不符合宿主契约"}})");

TEST(KuvPageProtocol, MalformedRequestsAreRefusedWithoutReachingTheHost) {
    Fixture f;
    // The refusals cover unknown keys, missing fields, wrong types and unlisted names. The id
    // 9007199254740992 is 2^53, one past the largest integer a JavaScript number holds safely;
    // names are matched exactly and with case, so query.pages and Query fail.
    const std::vector<QByteArray> refused = {
        R"({"id":1,"method":"query","extra":1})",
        R"({"id":true,"method":"query"})",
        R"({"id":1.5,"method":"query"})",
        R"({"id":-1,"method":"query"})",
        R"({"id":9007199254740992,"method":"query"})",
        R"({"id":"1","method":"query"})",
        R"({"method":"query"})",
        R"({"id":1})",
        R"({"id":1,"method":"query.pages"})",
        R"({"id":1,"method":"Query"})",
        R"({"id":1,"method":7})",
        R"([1,"query"])",
        R"("query")",
        "",
        "{not json",
    };
    for (const auto& body : refused) {
        const QString n = f.post(QStringLiteral("jorv"), body);
        EXPECT_EQ(f.answerOf(n), kInvalid) << body.constData();
    }
    EXPECT_TRUE(f.calls.empty());

    // The edges that pass: both ends of the id range, any input, every listed name.
    f.post(QStringLiteral("jorv"), R"({"id":0,"method":"query.page","input":{"deep":[1,{"x":null}]}})");
    f.post(QStringLiteral("jorv"), R"({"id":9007199254740991,"method":"foundation.diagnostics.inspect"})");
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[0].method, "request");
    // The page's request travels whole, input included, beside the session id the protocol was
    // built with.
    EXPECT_EQ(f.calls[0].arguments,
              json(R"({"sessionId":"s1","request":{"id":0,"method":"query.page","input":{"deep":[1,{"x":null}]}}})"));
    EXPECT_EQ(KuvPageProtocol::methods().size(), 48);
}

TEST(KuvPageProtocol, ARequestMayHoldUpTo262144Bytes) {
    Fixture f;
    Json body = Fixture::body(1);
    body["input"] = "";
    // Measured with an empty input, so the quotes are already counted; each x then adds exactly
    // one byte because it needs no escaping.
    const size_t overhead = dumpJson(body).size();
    body["input"] = std::string(KuvPageProtocol::kMaxRequestBytes - overhead, 'x');
    ASSERT_EQ(dumpJson(body).size(), size_t(KuvPageProtocol::kMaxRequestBytes));
    f.request(body);
    EXPECT_EQ(f.calls.size(), 1u);
    // Id 1 is still waiting and would be refused as a duplicate, hiding the size check. Another
    // single-digit id leaves the overhead unchanged.
    body["id"] = 2;
    body["input"] = std::string(KuvPageProtocol::kMaxRequestBytes - overhead + 1, 'x');
    EXPECT_EQ(f.answerOf(f.request(body)), kInvalid);
    EXPECT_EQ(f.calls.size(), 1u);
}

TEST(KuvPageProtocol, At128WaitingRequestsTheNextWaitsForAnAnswer) {
    Fixture f;
    for (int id = 0; id < KuvPageProtocol::kMaxPending; ++id) f.request(Fixture::body(id));
    EXPECT_EQ(f.protocol->pendingCount(), 128);
    // Ids 0 to 127 are waiting, so 500 is no duplicate and only the limit can refuse it.
    EXPECT_EQ(f.answerOf(f.request(Fixture::body(500))), kInvalid);
    EXPECT_EQ(f.calls.size(), 128u);
    // One reply frees one place. Id 500 is then accepted, which shows that its earlier refusal did
    // not reserve it.
    f.calls[7].reply(Json{{"ok", true}});
    const QString n = f.request(Fixture::body(500));
    EXPECT_EQ(f.calls.size(), 129u);
    EXPECT_FALSE(f.answerOf(n));
}

TEST(KuvPageProtocol, AnIdIsReusableOnceItsRequestEndedAndLateAnswersAreDropped) {
    Fixture f;
    const QString first = f.request(Fixture::body(5));
    // A waiting id blocks a second request even for another method, and the refusal leaves the
    // first one waiting.
    EXPECT_EQ(f.answerOf(f.request(Fixture::body(5, "dispatch"))), kInvalid);
    ASSERT_EQ(f.calls.size(), 1u);

    // One millisecond before the limit nothing has been answered; the next step reaches it
    // exactly.
    f.clock->advance(KuvPageProtocol::kRequestTimeoutMs - 1);
    EXPECT_FALSE(f.answerOf(first));
    f.clock->advance(1);
    EXPECT_EQ(f.answerOf(first),
              json(R"({"ok":false,"error":{"code":"request_timeout","message":"请求结果尚未确认，请重新查询"}})"));

    const QString second = f.request(Fixture::body(5));
    ASSERT_EQ(f.calls.size(), 2u);
    // The first request's late answer must not end the second.
    f.calls[0].reply(Json{{"ok", true}, {"value", "late"}});
    EXPECT_FALSE(f.answerOf(second));
    f.calls[1].reply(Json{{"ok", true}, {"value", 42}});
    EXPECT_EQ(f.answerOf(second), json(R"({"ok":true,"value":42})"));
    // Its time-out finds nothing, and the answer is given once.
    f.clock->advance(KuvPageProtocol::kRequestTimeoutMs);
    // The three are the duplicate's refusal, the first request's time-out and the value 42;
    // neither the late reply nor the second timer adds one.
    EXPECT_EQ(f.answers.size(), 3u);

    // Answered, the id is free at once.
    f.request(Fixture::body(5));
    EXPECT_EQ(f.calls.size(), 3u);
}

TEST(KuvPageProtocol, HostAnswersReachThePageAsEnvelopes) {
    Fixture f;
    const Json failed = json(R"({"ok":false,"error":{"code":"denied","message":"没有权限"}})");
    const Json invalid = json(R"({"ok":false,"error":{"code":"invalid_response","message":"系统服务返回无效结果"}})");
    // An envelope passes through unchanged when its ok is a boolean. A JorvKuvFailure is wrapped
    // into the same form as a failed envelope, while a text ok, a bare value, null or an absent
    // reply becomes invalid_response.
    const std::vector<std::pair<JorvKuvReply, Json>> cases = {
        {Json(json(R"({"ok":true,"value":42})")), json(R"({"ok":true,"value":42})")},
        {Json(failed), failed},
        {JorvKuvFailure{QStringLiteral("denied"), QStringLiteral("没有权限")}, failed},
        {Json(json(R"({"ok":"true","value":1})")), invalid},
        {Json("ok"), invalid},
        {Json(nullptr), invalid},
        {JorvKuvReply::absent(), invalid},
        {Json(json(R"({"value":1})")), invalid},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString n = f.request(Fixture::body(qint64(i)));
        f.calls.back().reply(cases[i].first);
        EXPECT_EQ(f.answerOf(n), cases[i].second) << i;
    }
    // Replies turned into invalid_response must release their place as well.
    EXPECT_EQ(f.protocol->pendingCount(), 0);
}

TEST(KuvPageProtocol, MessagesFromElsewhereAreAnsweredClosedAndDoNothing) {
    Fixture f;
    f.admits = false;
    const Json closed = json(R"({"ok":false,"error":{"code":"session_closed","message":"应用会话不可用"}})");
    for (const char* handler : {"jorv", "jorvFault", "jorvAppearance", "other"}) {
        // The bodies are well formed for their handlers, so nothing but the admits hook can cause
        // the refusal.
        const QString body = QString::fromLatin1(handler) == QLatin1String("jorvAppearance")
                                 ? QStringLiteral(R"({"rgb":[0,0,0]})")
                                 : QStringLiteral(R"({"id":1,"method":"query"})");
        EXPECT_EQ(f.answerOf(f.post(QString::fromLatin1(handler), body.toUtf8())), closed) << handler;
    }
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.faults, 0);
    EXPECT_TRUE(f.appearances.empty());
}

TEST(KuvPageProtocol, AppearanceReportsAreAnsweredNullAndOnlyGoodColoursCount) {
    Fixture f;
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {R"({"rgb":[16,18,15]})", true}, {R"({"rgb":[255,255,255]})", true}, {R"({"rgb":[1,2]})", false},
        {R"({"rgb":[1,2,3,4]})", false}, {R"({"rgb":[256,0,0]})", false},    {R"({"rgb":[-1,0,0]})", false},
        {R"({"rgb":["1",0,0]})", false}, {R"([16,18,15])", false},           {"", false},
    };
    for (const auto& [body, counts] : cases) {
        const size_t before = f.appearances.size();
        // A null answer differs from no answer: answerOf would give an empty optional if the page
        // had been left waiting.
        EXPECT_EQ(f.answerOf(f.post(QStringLiteral("jorvAppearance"), body)), Json(nullptr)) << body.constData();
        // A bad report is still answered but must not reach the appearance hook. Exactly three
        // integers from 0 to 255 are needed.
        EXPECT_EQ(f.appearances.size(), before + (counts ? 1 : 0)) << body.constData();
    }
    ASSERT_EQ(f.appearances.size(), 2u);
    EXPECT_EQ(f.appearances[0].first, QColor::fromRgbF(16 / 255.f, 18 / 255.f, 15 / 255.f));
    // The second value is the dark flag: the near-black first colour sets it, white does not.
    EXPECT_TRUE(f.appearances[0].second);
    EXPECT_FALSE(f.appearances[1].second);
    // The luminance edge: 0.7152 × 179 = 128.02 is light, 178 is dark.
    EXPECT_FALSE(KuvPageProtocol::appearanceOf(json(R"({"rgb":[0,179,0]})"))->second);
    EXPECT_TRUE(KuvPageProtocol::appearanceOf(json(R"({"rgb":[0,178,0]})"))->second);
}

TEST(KuvPageProtocol, AFaultIsAnsweredAndEndsTheApp) {
    Fixture f;
    // The fault needs no readable body; even an empty one is answered and reported once.
    EXPECT_EQ(f.answerOf(f.post(QStringLiteral("jorvFault"), "")), json(R"({"ok":true})"));
    EXPECT_EQ(f.faults, 1);
}

TEST(KuvPageProtocol, ClosingAnswersEveryWaitingRequestOnce) {
    Fixture f;
    const QString a = f.request(Fixture::body(1));
    const QString b = f.request(Fixture::body(2));
    // Both requests are answered during this call, without waiting for the host or the clock.
    f.protocol->closeAll();
    const Json closed = json(R"({"ok":false,"error":{"code":"session_closed","message":"应用会话已关闭"}})");
    EXPECT_EQ(f.answerOf(a), closed);
    EXPECT_EQ(f.answerOf(b), closed);
    // A reply and a time-out arriving after the close must both find nothing to end, so the count
    // stays at two.
    f.calls[0].reply(Json{{"ok", true}});
    f.clock->advance(KuvPageProtocol::kRequestTimeoutMs);
    EXPECT_EQ(f.answers.size(), 2u);
    EXPECT_EQ(f.protocol->pendingCount(), 0);
}

TEST(KuvPageProtocol, NotificationsNameTheirEvent) {
    EXPECT_EQ(KuvPageProtocol::eventName(json(R"({"event":"session.closed"})")), "jorv.closed");
    // Only the exact text session.closed means closed; another event, a missing one, a number or
    // different capitals all count as a change.
    for (const char* other : {R"({"event":"data.changed","value":1})", R"({"value":1})", R"({"event":7})",
                              R"({"event":"Session.closed"})"}) {
        EXPECT_EQ(KuvPageProtocol::eventName(json(other)), "jorv.changed") << other;
    }
}

}  // namespace
}  // namespace kelto
