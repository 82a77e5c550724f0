// "kelto/kuv" platform views and their guest channels, with a fake view.

#include <QPointer>

#include <gtest/gtest.h>

#include "engine/platform_view_registry.h"
#include "engine/testing/test_support.h"
#include "host/kelto_kuv_factory.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"

namespace kelto {
namespace {

// Records the host calls it gets, answers them with {"method"}, and ends
// on "dispose" as a guest view does.
class FakeGuestView final : public QWidget, public JorvGuestView {
public:
    // The handler captures this while the bridge is shared, so the bridge can outlive the view;
    // invalidate() is what unhooks it.
    FakeGuestView(std::shared_ptr<JorvKuvBridge> bridge, Json arguments)
        : arguments(std::move(arguments)), m_bridge(std::move(bridge)) {
        m_bridge->receive = [this](const QString& method, const std::optional<Json>&,
                                   const JorvKuvReplyCallback& reply) {
            calls << method;
            if (method == QLatin1String("dispose")) {
                // An empty reply reaches the caller as a JSON null value, not as an error.
                reply({});
                invalidate();
                return;
            }
            // Echoes the name, so "start" is answered with {"method": "start"} and a test can tell
            // which call was answered.
            Json value = Json::object();
            value["method"] = method.toStdString();
            reply(value);
        };
    }
    QWidget* widget() override { return this; }
    // Does more than empty receive: after detach the channel has no handler and calls are not
    // implemented, whereas an attached bridge with an empty receive answers "session_closed".
    void invalidate() override {
        m_bridge->receive = nullptr;
        m_bridge->detach();
    }
    const std::shared_ptr<JorvKuvBridge>& bridge() const { return m_bridge; }

    QStringList calls;
    Json arguments;

private:
    std::shared_ptr<JorvKuvBridge> m_bridge;
};

// Registers the real factory with a maker that builds fake views, so the path from registry
// through channel and bridge to the view is the one under test.
class KuvFactoryTest : public ::testing::Test {
protected:
    KuvFactoryTest() {
        auto factory = std::make_shared<KeltoKuvFactory>(
            &messenger, [this](std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments) -> JorvGuestView* {
                auto* view = new FakeGuestView(std::move(bridge), arguments);
                // Kept because the views are made without a parent and nothing else here deletes
                // them.
                views.push_back(view);
                return view;
            });
        EXPECT_TRUE(KeltoKuvFactory::registerWith(registry, factory));
    }
    // Runs before the members are destroyed, so the views go while messenger and registry still
    // exist. A view deleted earlier has turned its QPointer null, and deleting null does nothing.
    ~KuvFactoryTest() override { qDeleteAll(views); }
    FakeGuestView* create(qint64 id, const Json& arguments) {
        // The cast holds because the fixture's maker creates nothing but FakeGuestView.
        return static_cast<FakeGuestView*>(registry.create(QStringLiteral("kelto/kuv"), id, arguments, nullptr));
    }
    test::ChannelAnswer call(qint64 id, const QString& method) {
        return test::callChannel(messenger, QStringLiteral("kelto/kuv/") + QString::number(id), method);
    }

    // Declared first and so destroyed last, after the registry whose factory points to it.
    Messenger messenger;
    PlatformViewRegistry registry;
    std::vector<QPointer<FakeGuestView>> views;
};

TEST_F(KuvFactoryTest, EachViewTalksOnlyOnItsOwnChannel) {
    Json arguments = Json::object();
    arguments["sessionId"] = "s";
    FakeGuestView* view = create(4, arguments);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->arguments, arguments);
    EXPECT_EQ(call(4, QStringLiteral("start")).value->at("method"), Json("start"));
    // No view was created with id 5, so its channel has no handler, and the check below shows that
    // the call did not stray to view 4.
    EXPECT_TRUE(call(5, QStringLiteral("start")).notImplemented);
    EXPECT_EQ(view->calls, QStringList{"start"});

    // Arguments that are not a map reach the view as an empty map.
    EXPECT_EQ(create(6, Json("nonsense"))->arguments, Json::object());
}

TEST_F(KuvFactoryTest, AViewThatEndedLeavesNoHandlerAndAnEmptyBridgeAnswersClosed) {
    FakeGuestView* view = create(4, Json::object());
    EXPECT_EQ(call(4, QStringLiteral("dispose")).value, Json(nullptr));
    EXPECT_TRUE(call(4, QStringLiteral("start")).notImplemented);

    // A bridge whose receive is empty, or that is gone, answers "session_closed".
    FakeGuestView* second = create(7, Json::object());
    // Only receive is emptied and the bridge stays attached, so the call still finds a handler,
    // which answers for the closed view.
    second->bridge()->receive = nullptr;
    auto answer = call(7, QStringLiteral("start"));
    EXPECT_EQ(answer.code, QStringLiteral("session_closed"));
    EXPECT_EQ(answer.message, QStringLiteral("应用已关闭"));
    // A bridge made directly, without factory or view. Dropping it must not leave callers with
    // "not implemented": channel 8 still answers that the session is closed.
    auto dropped = jorvFlutterBridge(8, &messenger);
    dropped.reset();
    EXPECT_EQ(call(8, QStringLiteral("start")).code, QStringLiteral("session_closed"));
    (void)view;
}

TEST_F(KuvFactoryTest, TheViewsCallsReachTheInterfaceAndItsFailuresComeBack) {
    FakeGuestView* view = create(4, Json::object());
    // Takes the interface's end of the channel, so this test runs in the other direction: the view
    // calls and the interface answers.
    test::InterfaceRecorder interface(messenger, QStringLiteral("kelto/kuv/4"));
    interface.answer = [](const QString& method, const Json&) -> QCoro::Task<Json> {
        if (method == QLatin1String("bare")) throw ChannelError(QStringLiteral("bad"), QString());
        if (method == QLatin1String("worded")) throw ChannelError(QStringLiteral("bad"), QStringLiteral("说明"));
        if (method == QLatin1String("missing")) throw MethodNotImplemented(QStringLiteral("kelto/kuv/4"), method);
        co_return Json("answer");
    };
    struct Case {
        const char* method;
        JorvKuvReply expected;
    };
    // An error without a message gets a fallback text, one with a message keeps it, and a method
    // the interface doesn't know comes back as an empty reply, not as a failure.
    const std::vector<Case> cases = {
        {"request", Json("answer")},
        {"bare", JorvKuvFailure{"bad", "系统服务不可用"}},
        {"worded", JorvKuvFailure{"bad", "说明"}},
        {"missing", JorvKuvReply()},
    };
    for (const Case& c : cases) {
        // The optional tells "no reply yet" from an empty reply, which is what the "missing" case
        // expects.
        std::optional<JorvKuvReply> got;
        Json arguments = Json::object();
        arguments["sessionId"] = "s";
        view->bridge()->invokeMethod(QString::fromLatin1(c.method), arguments,
                                     [&](const JorvKuvReply& reply) { got = reply; });
        // The reply arrives through the event loop, so the test has to keep it turning until the
        // callback has run.
        ASSERT_TRUE(test::spinUntil([&] { return got.has_value(); })) << c.method;
        EXPECT_EQ(*got, c.expected) << c.method;
    }
    // Failed calls count too: each of the four cases must have reached the interface once.
    ASSERT_EQ(interface.calls.size(), 4u);
    EXPECT_EQ(interface.calls[0].arguments["sessionId"], Json("s"));
}

}  // namespace
}  // namespace kelto
