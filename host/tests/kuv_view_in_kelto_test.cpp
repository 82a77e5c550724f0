// The web guest view as Kelto's main window makes it: through the "kelto/kuv"
// factory of the platform host, in a process set up as Kelto's main sets it
// up (the web engine opened with the first guest, its scheme registered
// then), without the web runner's engine switches.

#include <QCoreApplication>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform_view_registry.h"
#include "engine/testing/test_support.h"
#include "host/kelto_platform_host.h"
#include "host/kelto_web_module.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"
#include "runner/kelto_kuv_view.h"
#include "runner/testing/kuv_web_testing.h"

namespace kelto {
namespace {

const bool kPrepared = test::prepareAsKeltoMain();

constexpr int kWaitMs = 60000;

TEST(KuvViewInKelto, NoByteLeavesAGuestPageOrItsScriptMadeFrame) {
    ASSERT_TRUE(kPrepared);
    // The runner's process-wide WebRTC switches are not ours.
    for (const char* engineSwitch : KeltoKuvView::engineSwitches())
        ASSERT_FALSE(QCoreApplication::arguments().contains(QLatin1String(engineSwitch)));

    test::KuvEscapeListeners listeners;
    ASSERT_TRUE(listeners.listening());
    Messenger messenger;
    PlatformViewRegistry views;
    KeltoPlatformHost platform(&messenger, &views, nullptr);
    // Every way out, and a peer connection made from a frame's constructor.
    const Json packages[] = {listeners.escapesPackage(), listeners.framePeerPackage()};
    for (qint64 id = 4; id < 6; ++id) {
        SCOPED_TRACE(id);
        const QString channel = QStringLiteral("kelto/kuv/") + QString::number(id);
        test::InterfaceRecorder guest(messenger, channel);
        Json arguments = Json::object();
        arguments["sessionId"] = "s";
        arguments["package"] = packages[id - 4];
        EXPECT_EQ(webmodule::loaded(), id != 4) << "the web module opens with the first guest";
        std::unique_ptr<QWidget> widget(views.create(QStringLiteral("kelto/kuv"), id, arguments, nullptr));
        // Made by the web module's own copy of the class, whose meta-object is
        // not this program's: qobject_cast cannot tell it, the class name can.
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->inherits("kelto::KeltoKuvView"));
        auto* view = static_cast<KeltoKuvView*>(widget.get());
        view->resize(480, 360);
        view->show();

        const auto started = test::callChannel(messenger, channel, QStringLiteral("start"));
        ASSERT_FALSE(started.failed()) << test::describe(started);
        ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("ready")).empty(); }, kWaitMs))
            << "failed: " << guest.of(QStringLiteral("failed")).size();
        ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("request")).empty(); }, kWaitMs));
        EXPECT_EQ(guest.of(QStringLiteral("request"))[0].arguments["request"].value("input", Json()),
                  parseJson(std::string_view(R"({"done":true})")));
        test::spinFor(1000);
        EXPECT_EQ(listeners.connections(), 0);
        EXPECT_EQ(listeners.datagrams(), 0);
        EXPECT_TRUE(guest.of(QStringLiteral("failed")).empty());
        EXPECT_TRUE(view->isActive());
    }
}

}  // namespace
}  // namespace kelto
