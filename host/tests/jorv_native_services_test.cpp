// "kelto/jorv_system": notifications with a fake notification server on the
// test's bus, and the sharing menu.

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include "engine/desktop_settings.h"
#include "engine/process_launcher.h"
#include "engine/testing/test_support.h"
#include "host/kelto_jorv_native_services.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/fake_notification_server.h"
#include "host/tests/jorv_host_fixture.h"

namespace kelto {
namespace {

// Exercises KeltoJorvNativeServices through its method channel, as the interface would, with a
// fake notification server and a recorder at the other ends. A test first binds a scope; later
// calls must carry that scope, and a new binding closes the old one's notifications and cancels an
// open sharing menu. Clicks travel back from the server over the bus and reach the recorder as
// "notification.open", so the tests spin the event loop before reading them. The sharing tests
// build on the same fixture with a shell command as the mailer.
const QString kChannel = QStringLiteral("kelto/jorv_system");
// Both have the form bind accepts, 64 lower-case letters; the same length in capitals is refused
// below.
const std::string kScopeA(64, 'a');
const std::string kScopeB(64, 'b');

Json scoped(const std::string& scope) {
    Json arguments = Json::object();
    arguments["scope"] = scope;
    return arguments;
}

// Holds exactly the keys that schedule accepts; one more, such as "sound", makes it
// INVALID_NOTIFICATION.
Json notification(const std::string& scope, const std::string& id = "n1", const std::string& title = "会议") {
    Json arguments = scoped(scope);
    arguments["id"] = id;
    arguments["instanceId"] = "demo";
    arguments["title"] = title;
    arguments["body"] = "十点开始";
    return arguments;
}

Json status(const char* value) {
    Json answer = Json::object();
    answer["status"] = value;
    return answer;
}

// Takes the place of the real launcher, so a test can see which program would be started without
// starting it. It reports success each time.
class RecordingLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override {
        started << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return true;
    }
    QStringList started;
};

class JorvNativeServicesTest : public ::testing::Test {
protected:
    JorvNativeServicesTest() : interface(messenger, kChannel) {
        view.resize(800, 600);
        view.show();
    }
    // Built here and not in the constructor because options() is virtual: a call from the base
    // constructor would not reach the override in JorvShareTest.
    void SetUp() override { services = std::make_unique<KeltoJorvNativeServices>(&messenger, &view, options()); }
    virtual KeltoJorvNativeServices::Options options() { return {}; }
    test::ChannelAnswer call(const QString& method, const Json& arguments) {
        return test::callChannel(messenger, kChannel, method, arguments);
    }
    std::vector<Json> opens() const {
        std::vector<Json> found;
        for (const auto& c : interface.of(QStringLiteral("notification.open"))) found.push_back(c.arguments);
        return found;
    }
    Json openOf(const std::string& scope, const std::string& id = "n1") {
        Json payload = Json::object();
        payload["scope"] = scope;
        payload["instanceId"] = "demo";
        payload["id"] = id;
        return payload;
    }
    // Answers the id the server gave to the newest notification, or 0 if the call brought it none.
    // The count is taken beforehand so that an older entry is not mistaken for the new one.
    uint schedule(const Json& arguments) {
        const std::size_t before = server.notified.size();
        const auto answer = call(QStringLiteral("notifications.schedule"), arguments);
        EXPECT_EQ(answer.value, Json(status("scheduled"))) << test::describe(answer);
        return server.notified.size() > before ? server.notified.back().id : 0;
    }

    // The order of these members matters. The server is on the bus before the services are
    // created, the messenger exists before the recorder that registers on it, and destruction runs
    // backwards, so the services go before the view and messenger they point to.
    test::FakeNotificationServer server;
    Messenger messenger;
    test::InterfaceRecorder interface;
    QWidget view;
    std::unique_ptr<KeltoJorvNativeServices> services;
};

TEST_F(JorvNativeServicesTest, ANotificationOfTheBoundScopeIsShownAndItsOpenReported) {
    ASSERT_TRUE(server.registered());
    Json available = Json::object();
    available["available"] = true;
    EXPECT_EQ(call(QStringLiteral("bind"), scoped(kScopeA)).value, available);
    EXPECT_EQ(call(QStringLiteral("notifications.inspect"), scoped(kScopeA)).value, Json(status("authorized")));
    EXPECT_EQ(call(QStringLiteral("notifications.request"), scoped(kScopeA)).value, Json(status("authorized")));

    const uint id = schedule(notification(kScopeA));
    ASSERT_EQ(server.notified.size(), 1u);
    EXPECT_EQ(server.notified[0].summary, QStringLiteral("会议"));
    EXPECT_EQ(server.notified[0].body, QStringLiteral("十点开始"));
    // "default" is the action key that the desktop notification specification reserves for a click
    // on the notification itself. value(0) gives an empty string if no actions were sent, so that
    // fails the comparison and does not crash.
    EXPECT_EQ(server.notified[0].actions.value(0), QStringLiteral("default"));

    // The same identifier replaces the one shown.
    EXPECT_EQ(schedule(notification(kScopeA)), id);
    // The server sees two calls, the second naming the first one's id, while the services still
    // count a single notification.
    EXPECT_EQ(server.notified[1].replaces, id);
    EXPECT_EQ(services->shownNotifications(), 1u);

    server.invoke(id);
    ASSERT_TRUE(test::spinUntil([&] { return !opens().empty(); }));
    EXPECT_EQ(opens(), std::vector<Json>{openOf(kScopeA)});
}

TEST_F(JorvNativeServicesTest, AnotherScopeClosesTheOldOnesAndAnOpenWhileUnboundWaitsForItsScope) {
    call(QStringLiteral("bind"), scoped(kScopeA));
    const uint first = schedule(notification(kScopeA, "n1"));
    call(QStringLiteral("bind"), scoped(kScopeB));
    // The close request crosses the bus, so the server learns of it only while the loop runs.
    ASSERT_TRUE(test::spinUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], first);
    const uint second = schedule(notification(kScopeB, "n2"));

    // Unbound: its notifications go, but an open the user made meanwhile waits.
    EXPECT_EQ(call(QStringLiteral("bind"), scoped("")).value->at("available"), Json(true));
    server.invoke(second);
    ASSERT_TRUE(test::spinUntil([&] { return server.closed.size() == 2; }));
    // That something does not happen cannot be waited for, so a wrongly delivered open gets 100 ms
    // to show up.
    test::spinFor(100);
    EXPECT_TRUE(opens().empty());
    EXPECT_EQ(call(QStringLiteral("notifications.inspect"), scoped(kScopeB)).code, QStringLiteral("SESSION_CHANGED"));

    // Binding a different scope must neither deliver the waiting open nor discard it; it belongs
    // to scope B alone.
    call(QStringLiteral("bind"), scoped(kScopeA));
    test::spinFor(100);
    EXPECT_TRUE(opens().empty());
    // Its own scope's bind answers first, the open follows.
    EXPECT_EQ(call(QStringLiteral("bind"), scoped(kScopeB)).value->at("available"), Json(true));
    EXPECT_TRUE(opens().empty());
    ASSERT_TRUE(test::spinUntil([&] { return !opens().empty(); }));
    EXPECT_EQ(opens(), std::vector<Json>{openOf(kScopeB, "n2")});
}

TEST_F(JorvNativeServicesTest, BadInputGetsItsCodeAndChangesNothing) {
    call(QStringLiteral("bind"), scoped(kScopeA));
    Json extraKey = notification(kScopeA);
    extraKey["sound"] = "x";
    // The limit counts UTF-16 units, where the emoji takes two: 254 + 2 = 256 passes and 255 + 2 =
    // 257 does not. Counted as code points both would fit in 256, and counted as UTF-8 bytes, 258
    // and 259, neither would.
    Json wideTitle = notification(kScopeA, "n1", std::string(254, 'x') + "\xF0\x9F\x98\x80");  // 256 units
    Json tooWide = notification(kScopeA, "n1", std::string(255, 'x') + "\xF0\x9F\x98\x80");    // 257
    Json emptyBody = notification(kScopeA);
    // An empty body is allowed, unlike an empty title, which the table below expects to be
    // refused.
    emptyBody["body"] = "";
    Json numericBody = notification(kScopeA);
    numericBody["body"] = 1;
    Json extraScopeKey = scoped(kScopeA);
    extraScopeKey["more"] = 1;
    Json upper = scoped(std::string(64, 'A'));

    struct Case {
        const char* method;
        Json arguments;
        const char* code;
    };
    // The rows also fix the order of the checks. An unknown method gives METHOD_DENIED with the
    // bound scope but SESSION_CHANGED with another, so the scope is compared first. For bind, a
    // value that is no object is INVALID_INPUT, while an object of the wrong form is
    // INVALID_SCOPE.
    const std::vector<Case> refused = {
        {"notifications.schedule", notification(kScopeA, std::string(129, 'i')), "INVALID_NOTIFICATION"},
        {"notifications.schedule", notification(kScopeA, "a.b"), "INVALID_NOTIFICATION"},
        {"notifications.schedule", tooWide, "INVALID_NOTIFICATION"},
        {"notifications.schedule", notification(kScopeA, "n1", ""), "INVALID_NOTIFICATION"},
        {"notifications.schedule", extraKey, "INVALID_NOTIFICATION"},
        {"notifications.schedule", numericBody, "INVALID_NOTIFICATION"},
        {"notifications.schedule", notification(kScopeB), "SESSION_CHANGED"},
        {"notifications.inspect", extraScopeKey, "INVALID_INPUT"},
        {"notifications.inspect", Json("scope"), "INVALID_INPUT"},
        {"bind", upper, "INVALID_SCOPE"},
        {"bind", extraScopeKey, "INVALID_SCOPE"},
        {"bind", Json::array(), "INVALID_INPUT"},
        {"notifications.vanish", scoped(kScopeA), "METHOD_DENIED"},
        {"notifications.vanish", scoped(kScopeB), "SESSION_CHANGED"},
        {"sharing.present", scoped(kScopeA), "INVALID_SHARE"},
    };
    // Compared again after the refusals, to show that a refused bind does not count as a new
    // binding.
    const qint64 generation = services->bindingGeneration();
    for (const Case& c : refused) {
        const auto answer = call(QString::fromLatin1(c.method), c.arguments);
        EXPECT_EQ(answer.code, QString::fromLatin1(c.code)) << c.method << " " << dumpJson(c.arguments);
        EXPECT_EQ(answer.message, QStringLiteral("系统操作未完成"));
    }
    // Gives a stray notification time to cross the bus before the server's list is checked for
    // being empty.
    test::spinFor(100);
    EXPECT_TRUE(server.notified.empty());
    EXPECT_EQ(services->scope(), QString::fromStdString(kScopeA));
    EXPECT_EQ(services->bindingGeneration(), generation);

    // The limits themselves pass.
    schedule(wideTitle);
    schedule(emptyBody);
    // Both use the id "n1", yet the server records each call, replacements included, hence two.
    EXPECT_EQ(server.notified.size(), 2u);
}

TEST_F(JorvNativeServicesTest, SettingsOpenTheDesktopsNotificationPanel) {
    RecordingLauncher launcher;
    ProcessLauncher::setCurrent(&launcher);
    call(QStringLiteral("bind"), scoped(kScopeA));
    const auto answer = call(QStringLiteral("notifications.settings"), scoped(kScopeA));
    // The launcher is a local object behind a global pointer, so the pointer is reset before the
    // checks and before the object goes out of scope.
    ProcessLauncher::setCurrent(nullptr);
    EXPECT_EQ(answer.value->at("opened"), Json(true));
    EXPECT_EQ(launcher.started, QStringList{"gnome-control-center notifications"});
}

// Uses no fixture, so no fake server is there to answer on the bus. The absence is reported as the
// ordinary status "denied", not as a channel error.
TEST(JorvNativeServicesWithoutServer, NotificationsAreDenied) {
    Messenger messenger;
    QWidget view;
    KeltoJorvNativeServices services(&messenger, &view);
    test::callChannel(messenger, kChannel, QStringLiteral("bind"), scoped(kScopeA));
    EXPECT_EQ(test::callChannel(messenger, kChannel, QStringLiteral("notifications.inspect"), scoped(kScopeA)).value,
              Json(status("denied")));
    EXPECT_EQ(
        test::callChannel(messenger, kChannel, QStringLiteral("notifications.schedule"), notification(kScopeA)).value,
        Json(status("denied")));
}

// The sharing menu.
class JorvShareTest : public JorvNativeServicesTest {
protected:
    KeltoJorvNativeServices::Options options() override {
        KeltoJorvNativeServices::Options o;
        // With sh -c, the first argument after the command text becomes $0. The shared text
        // arrives there, so "mail me" makes the test exit with 0 and the share "completed", while
        // "other text" exits with 1 and gives "failed".
        o.mailer.program = QStringLiteral("/bin/sh");
        o.mailer.arguments = {QStringLiteral("-c"), QStringLiteral("test \"$0\" = 'mail me'")};
        return o;
    }
    void SetUp() override {
        // The base class creates the services, so it has to run before the bind below.
        JorvNativeServicesTest::SetUp();
        call(QStringLiteral("bind"), scoped(kScopeA));
    }
    // Returns with the call still pending, since the answer comes only when the menu is used or
    // dismissed. The wait may run out without a menu; callers that need one check menu()
    // themselves.
    std::unique_ptr<test::LaterAnswer> present(const std::string& text) {
        Json arguments = scoped(kScopeA);
        arguments["text"] = text;
        auto answer =
            std::make_unique<test::LaterAnswer>(messenger, kChannel, QStringLiteral("sharing.present"), arguments);
        test::spinUntil([&] { return menu() != nullptr; }, 2000);
        return answer;
    }
    QFrame* menu() const { return view.findChild<QFrame*>(QStringLiteral("jorv-share-menu")); }
    // Needs an open menu, since menu() is used unchecked. The assertion for an unknown button
    // leaves only this helper, and the test goes on.
    void press(const char* key) {
        auto* button = menu()->findChild<QToolButton*>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(JorvShareTest, EachOutcomeAnswersOnce) {
    auto copied = present("分享的文字");
    ASSERT_NE(menu(), nullptr);
    // Opens upwards from the anchor, centred on the view.
    const QRect frame = menu()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: 600 -
    // 48 = 552 in the 600-pixel view.
    EXPECT_EQ(frame.bottom() + 1, 600 - 48);
    // Half of the view's 800 pixels, with 2 pixels of tolerance for rounding.
    EXPECT_NEAR(frame.center().x(), 400, 2);
    // A second request is refused while the menu is open, and the first stays pending: it still
    // completes below.
    EXPECT_EQ(call(QStringLiteral("sharing.present"),
                   [] {
                       Json a = scoped(kScopeA);
                       a["text"] = "x";
                       return a;
                   }())
                  .code,
              QStringLiteral("SHARING_BUSY"));
    press("jorv-share-copy");
    EXPECT_EQ(copied->get().value, Json(status("completed")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("分享的文字"));
    // Waits until the old menu is gone, or the next present() could find it and return too early.
    test::spinUntil([&] { return menu() == nullptr; }, 2000);

    auto mailed = present("mail me");
    press("jorv-share-mail");
    EXPECT_EQ(mailed->get().value, Json(status("completed")));
    auto unmailed = present("other text");
    press("jorv-share-mail");
    EXPECT_EQ(unmailed->get().value, Json(status("failed")));

    // A press beside the menu dismisses it.
    auto dismissed = present("text");
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the view, so the result does not depend on the window system delivering a
    // real click.
    QApplication::sendEvent(&view, &outside);
    EXPECT_EQ(dismissed->get().value, Json(status("cancelled")));

    // A new binding cancels it before its own answer.
    auto rebound = present("text");
    EXPECT_EQ(call(QStringLiteral("bind"), scoped(kScopeA)).value->at("available"), Json(true));
    // Read without spinning the loop again, so the cancellation must already have arrived when
    // bind answered. The scope is unchanged, which shows that binding again is enough to cancel.
    EXPECT_TRUE(rebound->done());
    EXPECT_EQ(rebound->get().value, Json(status("cancelled")));
}

TEST_F(JorvShareTest, NoResultIn180SecondsIsUnknown) {
    // Installed before the menu opens, so that its time limit is measured on this clock from the
    // start.
    test::ScopedManualClock clock;
    auto waiting = present("text");
    clock->advance(JorvNativeShare::kGiveUpMs - 1);
    // Lets the loop run in real time, so a limit that fired one millisecond early would be
    // noticed.
    test::spinFor(50);
    EXPECT_FALSE(waiting->done());
    clock->advance(1);
    EXPECT_EQ(waiting->get().value, Json(status("unknown")));
}

TEST_F(JorvShareTest, PicturesOfTheMenuLightAndDark) {
    for (const bool dark : {false, true}) {
        // Set before present(), so each round opens a new menu under the scheme being pictured.
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                                     QString(dark ? "prefer-dark" : "default"));
        view.setStyleSheet(dark ? "background: #1C1C1E;" : "background: #F2F2F7;");
        auto shown = present("text");
        ASSERT_NE(menu(), nullptr);
        const QImage picture = view.grab().toImage();
        EXPECT_TRUE(
            picture.save(test::artifactDir(QStringLiteral("jorv")) +
                         (dark ? QStringLiteral("/share_menu_dark.png") : QStringLiteral("/share_menu_light.png"))));
        // The menu's own background follows the scheme.
        const QColor inside = picture.pixelColor(menu()->geometry().topLeft() + QPoint(6, 3));
        // Samples a point 6 pixels right and 3 down from the menu's corner. Lightness runs from 0
        // to 255, and below 100 counts as dark.
        EXPECT_EQ(inside.lightness() < 100, dark) << inside.name().toStdString();
        press("jorv-share-copy");
        shown->get();
        // The next round must not find this menu, which was made under the other scheme.
        test::spinUntil([&] { return menu() == nullptr; }, 2000);
    }
    // The overrides outlive the view and the fixture, so they are dropped here for the tests that
    // follow.
    desktopsettings::clearOverrides();
}

}  // namespace
}  // namespace kelto
