/*
 * Drives a JorvRuntimeChannel through a scripted transport and checks both what the channel
 * reports and what it sends. The channel tests fill the fake's answer function, act as the user or
 * the service would, and then compare values, errors, status and message with the recorded
 * requests. The answer function has to be set before the first request reaches the transport. It
 * runs anew for each request, so a test can change a captured variable between two steps and get
 * another outcome. The first two tests use no transport and check the static number rules and the
 * request key.
 */
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/jorv_service_controller.h"
#include "app/jorv/process_jorv_transport.h"
#include "app/jorv/runtime/jorv_request_key.h"
#include "app/jorv/runtime/jorv_runtime_channel.h"
#include "app/jorv/runtime/jorv_session_transport.h"
#include "app/jorv/testing/jorv_testing.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Null props leave the "props" key out altogether, so such a node differs from one with an empty
// props object.
Json node(const std::string& id, const std::string& kind, const std::string& label = "", Json props = nullptr) {
    Json n = Json{{"id", id}, {"kind", kind}, {"label", label}, {"action", "none"}, {"target", ""}};
    if (!props.is_null()) n["props"] = std::move(props);
    return n;
}

Json page(const std::string& id, Json nodes) {
    return Json{{"id", id}, {"title", "页面"}, {"nodes", std::move(nodes)}};
}

JorvDocument document(Json pages) {
    return JorvDocument(Json{{"spec", "jorv.studio/1"},
                             {"title", "应用"},
                             {"requirement", ""},
                             {"layout", "single"},
                             {"pages", std::move(pages)}});
}

// The main page holds a required text and a number with minimum 1 and step 0.5, so 2.5 is valid
// and 2.7 is not. The second page gives the navigation test somewhere to go.
JorvDocument formDocument() {
    return document(Json::array(
        {page("main",
              Json::array({node("name", "input", "名称", Json{{"required", true}, {"value", ""}}),
                           node("amount", "numberField", "金额", Json{{"min", 1}, {"step", 0.5}, {"value", "1"}})})),
         page("more", Json::array({node("note", "text", "说明")}))}));
}

// A transport whose answers the test scripts per method.
class FakeRuntimeTransport final : public JorvRuntimeTransport {
public:
    std::vector<std::pair<QString, Json>> requests;
    std::function<QCoro::Task<Json>(const QString&, const Json&)> answer;

    // The request is recorded before its answer runs, so one that ends in a failure is still
    // counted. A failure thrown inside the answer coroutine comes out at co_await and passes on to
    // the channel.
    QCoro::Task<Json> request(QString method, Json input) override {
        requests.emplace_back(method, input);
        auto answering = answer(method, input);
        Json value = co_await answering;
        co_return value;
    }
    // The parameter hides the signal of the same name, so the emit has to go through this->.
    void send(const Json& event) { emit this->event(event); }
    QStringList methods() const {
        QStringList names;
        for (const auto& [method, input] : requests) names << method;
        return names;
    }
};

// The snapshot is fixed: a dispatch gets null and changes nothing, and the query after it again
// gives 旧 at revision 3. The field "other" matches no node of the form.
QCoro::Task<Json> snapshotAnswer(const QString& method, const Json&) {
    if (method == QLatin1String("query"))
        co_return Json{{"fields", {{"name", "旧"}, {"amount", "2"}, {"other", 1}}},
                       {"revision", 3},
                       {"epoch", "e"},
                       {"digest", "d"}};
    co_return Json();
}

}  // namespace

// Checks values one by one against min, max and step, without a channel object.
TEST(JorvRuntimeChannel, NumberFieldRules) {
    const Json props = Json{{"min", 1}, {"step", 0.5}};
    struct Case {
        Json value;
        Json props;
        QString error;
    };
    // An empty or null value passes here, because a missing value is reported by the required
    // check instead. 2.7 is 5.4 steps of 0.5 from zero and 3.4 from the minimum, so it fails on
    // either basis. 1e400 is beyond the range of a double, and hexadecimal is refused, while .5e1
    // is read as 5. 0.5 is a whole step but lies below the minimum. A step of 0 switches the step
    // check off.
    const std::vector<Case> cases = {
        {"2.5", props, ""},
        {" 2.5 ", props, ""},
        {"", props, ""},
        {nullptr, props, ""},
        {"2.7", props, "请按 0.5 的间隔输入"},
        {"abc", props, "请输入有效数字"},
        {"1e400", props, "请输入有效数字"},
        {"0x10", props, "请输入有效数字"},
        {".5e1", props, ""},
        {"0.5", props, "不能小于 1"},
        {"12", Json{{"max", 10.5}}, "不能大于 10.5"},
        {3.0, Json{{"step", 1.5}}, ""},
        {"0.3", Json{{"step", 0.1}}, ""},  // 0.3 / 0.1 is 2.9999999999999996: within the tolerance
        {"5", Json{{"step", 0}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JorvRuntimeChannel::numberFieldError(c.value, c.props), c.error) << dumpJson(c.value);
    // A whole number loses its decimal part, while a fraction keeps its shortest form.
    EXPECT_EQ(JorvRuntimeChannel::numberText(5.0), "5");
    EXPECT_EQ(JorvRuntimeChannel::numberText(0.5), "0.5");
}

// 32 characters of six bits each have room for 24 bytes. The pattern is anchored because a plain
// search would also accept a longer or padded key that contains 32 good characters.
TEST(JorvRuntimeChannel, RequestKeysAreUrlSafeAndFresh) {
    const QString a = jorvRequestKey();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern("[A-Za-z0-9_-]{32}")).match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a, jorvRequestKey());
}

// Follows one form from its first read through a refused save to an accepted one.
TEST(JorvRuntimeChannel, LoadsEditsValidatesAndSaves) {
    FakeRuntimeTransport transport;
    transport.answer = snapshotAnswer;
    JorvRuntimeChannel channel(formDocument(), &transport);
    EXPECT_EQ(channel.status(), "loading");
    EXPECT_FALSE(channel.editable());
    test::await(channel.start());
    // The first read comes before the subscription.
    EXPECT_EQ(transport.methods(), (QStringList{"query", "subscribe"}));
    EXPECT_EQ(dumpJson(channel.values()), R"({"name":"旧","amount":"2"})");  // unknown ids are ignored
    EXPECT_EQ(channel.status(), "ready");

    // Two blanks count as no entry for a required field, and 2.7 is off the 0.5 step. Typing alone
    // shows only the unsaved message; the errors appear on save().
    channel.input("name", "  ");
    channel.input("amount", "2.7");
    EXPECT_EQ(channel.message(), "有未保存的修改");
    test::await(channel.save());
    EXPECT_EQ(dumpJson(channel.errors()), R"({"name":"请填写名称","amount":"请按 0.5 的间隔输入"})");
    EXPECT_EQ(channel.message(), "请检查标出的输入内容。");
    // Still the query and the subscription: a form with errors stops before any dispatch.
    EXPECT_EQ(transport.requests.size(), 2u);

    channel.input("name", "新");
    channel.input("amount", "2.5");
    // Entering new values has removed the errors without another save.
    EXPECT_EQ(dumpJson(channel.errors()), "{}");
    test::await(channel.save());
    // A good save is a dispatch followed by a query that reads the result back.
    ASSERT_EQ(transport.methods(), (QStringList{"query", "subscribe", "dispatch", "query"}));
    // Index 2 is the dispatch. It carries the revision and digest of the snapshot the edit was
    // based on, and the values as the texts that were typed.
    const Json dispatched = transport.requests[2].second;
    EXPECT_EQ(dispatched["key"].get<std::string>().size(), 32u);
    EXPECT_EQ(dumpJson(dispatched["input"]), R"({"name":"新","amount":"2.5"})");
    EXPECT_EQ(dispatched["revision"], 3);
    EXPECT_EQ(dispatched["digest"], "d");
    EXPECT_EQ(dispatched["action"], "save");
    EXPECT_FALSE(dispatched.contains("committed"));
    EXPECT_EQ(channel.message(), "已保存");
    EXPECT_FALSE(channel.dirty());
    EXPECT_FALSE(channel.pending());
}

// A save whose result is unknown stays pending. The next save() repeats the same dispatch, and
// once that has gone through, a further save() only reads.
TEST(JorvRuntimeChannel, AnUnknownSaveIsRetriedExactlyAndACommittedOneOnlyReads) {
    FakeRuntimeTransport transport;
    int dispatchFailures = 1;
    int queryFailures = 0;
    transport.answer = [&](const QString& method, const Json& input) -> QCoro::Task<Json> {
        // The counter is tested before it drops, so a value of 1 fails exactly one call and later
        // calls pass. The method is compared first, so other methods leave the counter alone.
        if (method == QLatin1String("dispatch") && dispatchFailures-- > 0) throw JorvFailure::resultUnknown();
        if (method == QLatin1String("query") && queryFailures-- > 0) throw JorvFailure(QStringLiteral("OFFLINE"));
        auto answering = snapshotAnswer(method, input);
        co_return co_await answering;
    };
    JorvRuntimeChannel channel(formDocument(), &transport);
    test::await(channel.load());
    channel.input("name", "甲");
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "保存结果尚未确认。可重试同一次保存，或检查服务端内容。");
    EXPECT_EQ(channel.status(), "error");
    EXPECT_FALSE(channel.editable());
    channel.input("name", "乙");  // refused while the save is pending
    EXPECT_EQ(channel.values()["name"], "甲");
    // The first load has already taken this counter to -1, so it is set again here. The next query
    // throws and the one after it goes through.
    queryFailures = 1;
    // The repeated dispatch succeeds and the query after it fails, which leaves the save committed
    // but not yet read back.
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "已保存，刷新未完成。重试只读取保存结果。");
    EXPECT_EQ(channel.status(), "offline");
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "已保存");
    // The first query is the load. The two dispatches are the failed save and its repeat, and the
    // last two queries are the failed read and the good one.
    ASSERT_EQ(transport.methods(), (QStringList{"query", "dispatch", "dispatch", "query", "query"}));
    // The whole payload matches, key included, so the repeat is the same save and not a second
    // one.
    EXPECT_EQ(dumpJson(transport.requests[1].second), dumpJson(transport.requests[2].second));
}

// The status follows the failure's code, and the message follows the status.
TEST(JorvRuntimeChannel, FailureCodesPickTheStatus) {
    struct Case {
        QString code;
        QString status;
    };
    // The row with an empty code stands for an exception that is no JorvFailure at all; it ends as
    // a plain error.
    const std::vector<Case> cases = {
        {"DATA_CONFLICT", "conflict"},  {"SERVICE_OFFLINE", "offline"}, {"SESSION_UNAVAILABLE", "offline"},
        {"KEY_TIMEOUT", "offline"},     {"RESULT_UNKNOWN", "error"},    {"", "error"},
        {"PACKAGE_REVOKED", "revoked"}, {"SERVICE_CLOSED", "revoked"},  {"STALE_ACCOUNT", "revoked"},
    };
    for (const auto& c : cases) {
        FakeRuntimeTransport transport;
        // A coroutine lambda reads its captures through the closure. The closure lives in
        // transport.answer, which outlasts the awaited load.
        transport.answer = [code = c.code](const QString&, const Json&) -> QCoro::Task<Json> {
            if (code.isEmpty()) throw StateError("not a Jorv failure");
            // This text must not reach the user; the message check below would fail if the channel
            // passed it on.
            throw JorvFailure(code, QStringLiteral("不显示"));
        };
        JorvRuntimeChannel channel(formDocument(), &transport);
        test::await(channel.load());
        EXPECT_EQ(channel.status(), c.status) << c.code.toStdString();
        EXPECT_EQ(channel.message(), c.status == "revoked" ? QStringLiteral("会话已结束，请重新打开应用。")
                                                           : QStringLiteral("读取失败，请检查连接后重试。"));
        // A failed load must also release the busy state, or the user could not try again.
        EXPECT_FALSE(channel.busy());
    }
}

// A change event triggers a read only while the channel is idle, and the end of the account ends
// the channel.
TEST(JorvRuntimeChannel, EventsReloadOnlyWhenIdleAndSessionEndsRetire) {
    FakeRuntimeTransport transport;
    // While this is empty each method is answered at once. Once it is filled, a dispatch waits
    // until the test completes it.
    std::optional<JorvCompleter<Json>> hold;
    transport.answer = [&](const QString& method, const Json& input) -> QCoro::Task<Json> {
        if (hold && method == QLatin1String("dispatch")) {
            auto waiting = hold->wait();
            co_return co_await waiting;
        }
        auto answering = snapshotAnswer(method, input);
        co_return co_await answering;
    };
    JorvRuntimeChannel channel(formDocument(), &transport);
    test::await(channel.load());
    transport.send(Json{{"event", "data.changed"}});
    ASSERT_TRUE(test::spinUntil([&] { return transport.requests.size() == 2; }));
    channel.input("name", "甲");
    hold.emplace();
    // QCoro tasks start running when called, so the save is under way before it is awaited and the
    // event below falls into it.
    auto saving = channel.save();
    transport.send(Json{{"event", "data.changed"}});  // during the save: no read
    hold->complete(nullptr);
    test::await(std::move(saving));
    // The last query belongs to the save itself. A read caused by the event would show up as an
    // extra entry.
    EXPECT_EQ(transport.methods(), (QStringList{"query", "query", "dispatch", "query"}));
    transport.send(Json{{"event", "account.changed"}});
    EXPECT_TRUE(channel.retired());
    EXPECT_EQ(channel.status(), "revoked");
    EXPECT_EQ(channel.message(), "会话已结束，请重新打开应用。");
    // Retiring also empties the values, so nothing of the ended session stays on show.
    EXPECT_EQ(dumpJson(channel.values()), "{}");
    try {
        // A retired channel refuses requests with its own code, even though the fake transport
        // would still answer them.
        test::await(channel.request(QStringLiteral("foundation.x")));
        ADD_FAILURE();
    } catch (const JorvFailure& failure) {
        EXPECT_EQ(failure.code(), "SESSION_CLOSED");
    }
}

// Each read replaces what was held under its id, whatever the earlier state was.
TEST(JorvRuntimeChannel, SystemReadsKeepTheLatestResult) {
    FakeRuntimeTransport transport;
    // The fake echoes the "answer" member of the input, so each check below picks its own reply.
    transport.answer = [](const QString& method, const Json& input) -> QCoro::Task<Json> {
        if (method == QLatin1String("fail")) throw JorvFailure(QStringLiteral("DENIED"));
        if (method == QLatin1String("revoke")) throw JorvFailure(QStringLiteral("ACCOUNT_CHANGED"));
        co_return input.value("answer", Json());
    };
    JorvRuntimeChannel channel(formDocument(), &transport);
    const auto read = [&](const char* method, Json answer) {
        test::await(channel.refreshSystem("sys", QString::fromLatin1(method), Json{{"answer", answer}}));
        return dumpJson(channel.system().value("sys", Json()));
    };
    // A reply that brings its own state and message is kept as it is. An empty array becomes
    // "empty", and another object becomes "ready" with the object as data. A failure becomes
    // "error" with a fixed text and drops the earlier data.
    EXPECT_EQ(read("m", Json{{"state", "denied"}, {"message", "无权限"}}), R"({"state":"denied","message":"无权限"})");
    EXPECT_EQ(read("m", Json::array()), R"({"state":"empty","message":"暂无记录","data":[]})");
    EXPECT_EQ(read("m", Json{{"n", 1}}), R"({"state":"ready","message":"","data":{"n":1}})");
    EXPECT_EQ(read("fail", nullptr), R"({"state":"error","message":"未能读取，请检查权限或连接后重试。"})");
    channel.clearSystem("sys");
    EXPECT_FALSE(channel.system().contains("sys"));
    // This code ends the whole channel, whereas DENIED above touched only the one entry.
    read("revoke", nullptr);
    EXPECT_TRUE(channel.retired());

    // Without a transport the channel is a preview: reads and saves give an explanation instead of
    // a failure.
    JorvRuntimeChannel preview(formDocument());
    test::await(preview.refreshSystem("sys", "m", Json::object()));
    EXPECT_EQ(dumpJson(preview.system()["sys"]),
              R"({"state":"empty","message":"试用或运行时连接当前应用的系统信道。"})");
    test::await(preview.save());
    EXPECT_EQ(preview.message(), "编辑预览不写入应用数据。");
}

// Covers a read-only role, the page history, and a document replaced under a running channel.
TEST(JorvRuntimeChannel, ViewersNavigationAndDocumentSwaps) {
    FakeRuntimeTransport transport;
    transport.answer = [](const QString&, const Json&) -> QCoro::Task<Json> {
        co_return Json{{"fields", Json::object()}, {"role", "viewer"}};
    };
    JorvRuntimeChannel channel(formDocument(), &transport);
    test::await(channel.load());
    test::await(channel.save());
    EXPECT_EQ(channel.message(), "当前账户只有查看权限。");
    // The save was refused before anything was dispatched.
    EXPECT_EQ(transport.methods(), QStringList{"query"});

    channel.navigate("more");
    // Going to the page already shown, or to one that does not exist, adds nothing to the history.
    channel.navigate("more");
    channel.navigate("nowhere");
    EXPECT_EQ(channel.history(), QStringList{"main"});
    // With true the move counts as going back, so the page left is not added and the history is
    // empty again.
    channel.navigate("main", true);
    EXPECT_TRUE(channel.history().isEmpty());
    channel.navigate("more");
    // The viewer role blocks saving, but the edit is still held locally.
    channel.input("amount", "7");
    // The new document drops the page on show and the "name" node, and adds "extra". The channel
    // falls back to main, the typed 7 wins over the new default 1, "name" disappears and "extra"
    // starts from its own default.
    channel.updateDocument(
        document(Json::array({page("main", Json::array({node("amount", "numberField", "金额", Json{{"value", "1"}}),
                                                        node("extra", "input", "新", Json{{"value", "x"}})}))})));
    EXPECT_EQ(channel.page(), "main");
    EXPECT_EQ(channel.history(), QStringList{"main"});
    EXPECT_EQ(dumpJson(channel.values()), R"({"amount":"7","extra":"x"})");
}
