// The web engine as the main program gets it: not loaded at start, opened
// with the first page or guest, in a process set up as Kelto's main sets it
// up. This program links no Qt WebEngine of its own.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform_view_registry.h"
#include "engine/testing/test_support.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_platform_host.h"
#include "host/kelto_web_module.h"
#include "host/tests/channel_test_support.h"
#include "host/tests/jorv_host_fixture.h"
#include "runner/testing/kuv_web_testing.h"

namespace kelto {
namespace {

const bool kPrepared = test::prepareAsKeltoMain();

constexpr int kWaitMs = 60000;
const QString kBrowser = QStringLiteral("kelto/browser_host");

// Qt's warnings while a test looks.
QStringList* g_warnings = nullptr;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (g_warnings && type >= QtWarningMsg) g_warnings->push_back(text);
}

bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

TEST(WebModule, OpensWithTheFirstGuestAndServesTheBrowser) {
    ASSERT_TRUE(kPrepared);
    if (qEnvironmentVariableIsSet("KELTO_WEB_MODULE")) GTEST_SKIP() << "run with the module moved away";
    Messenger messenger;
    PlatformViewRegistry views;
    KeltoPlatformHost platform(&messenger, &views, nullptr);
    KeltoGlassContainerView container(QRect(0, 0, 800, 600));
    new KeltoDeferredBrowserHost(&messenger, &container, nullptr, &container);
    EXPECT_FALSE(webmodule::loaded());
    EXPECT_FALSE(webEngineMapped()) << "nothing of the web engine before a page";

    // A guest page on the scheme the module registers when it opens.
    test::KuvEscapeListeners listeners;
    ASSERT_TRUE(listeners.listening());
    const QString channel = QStringLiteral("kelto/kuv/7");
    test::InterfaceRecorder guest(messenger, channel);
    Json arguments = Json::object();
    arguments["sessionId"] = "s";
    arguments["package"] = listeners.escapesPackage();
    QStringList warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    std::unique_ptr<QWidget> view(views.create(QStringLiteral("kelto/kuv"), 7, arguments, nullptr));
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    // Registered before the guest's handler is installed, with its flags.
    EXPECT_TRUE(warnings.filter(QStringLiteral("register the custom scheme")).isEmpty())
        << warnings.join('\n').toStdString();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->inherits("kelto::KeltoKuvView"));
    EXPECT_TRUE(webmodule::loaded());
    EXPECT_TRUE(webEngineMapped());
    view->resize(480, 360);
    view->show();
    const auto started = test::callChannel(messenger, channel, QStringLiteral("start"));
    ASSERT_FALSE(started.failed()) << test::describe(started);
    ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("request")).empty(); }, kWaitMs))
        << "failed: " << guest.of(QStringLiteral("failed")).size();
    EXPECT_EQ(guest.of(QStringLiteral("request"))[0].arguments["request"].value("input", Json()),
              parseJson(std::string_view(R"({"done":true})")));

    // The browser's first call makes the real host and is answered by it;
    // the next goes to it straight.
    Json tab = Json::object();
    tab["id"] = "a";
    const auto created = test::callChannel(messenger, kBrowser, QStringLiteral("create"), tab);
    ASSERT_FALSE(created.failed()) << test::describe(created);
    const auto seen = test::callChannel(messenger, kBrowser, QStringLiteral("diagnostics"));
    ASSERT_FALSE(seen.failed()) << test::describe(seen);
    EXPECT_TRUE((*seen.value)["tabs"].contains("a")) << test::describe(seen);
    // Its page layer is the container's.
    const QRect layer = static_cast<QWidget*>(container.pageLayer())->geometry();
    EXPECT_EQ((*seen.value)["pageFrame"], Json::array({layer.x(), layer.y(), layer.width(), layer.height()}));
}

// Run in a child whose module path leads nowhere: no page, no guest, a clear
// failure, and the rest of the host keeps working.
TEST(WebModule, AMissingModuleFailsItsCallsOnly) {
    ASSERT_TRUE(kPrepared);
    if (!qEnvironmentVariableIsSet("KELTO_WEB_MODULE")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELTO_WEB_MODULE"), QStringLiteral("/nonexistent/libkelto_web.so"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WebModule.AMissingModuleFailsItsCallsOnly")});
        ASSERT_TRUE(child.waitForFinished(kWaitMs));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        EXPECT_TRUE(output.contains("Kelto web module unavailable: ")) << output.constData();
        return;
    }
    Messenger messenger;
    PlatformViewRegistry views;
    KeltoPlatformHost platform(&messenger, &views, nullptr);
    KeltoGlassContainerView container(QRect(0, 0, 800, 600));
    new KeltoDeferredBrowserHost(&messenger, &container, nullptr, &container);
    Json arguments = Json::object();
    arguments["sessionId"] = "s";
    EXPECT_EQ(views.create(QStringLiteral("kelto/kuv"), 3, arguments, nullptr), nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto answer = test::callChannel(messenger, kBrowser, QStringLiteral("diagnostics"));
        ASSERT_TRUE(answer.failed());
        EXPECT_EQ(answer.code, QStringLiteral("browser_unavailable"));
    }
    EXPECT_FALSE(webmodule::loaded());
    EXPECT_FALSE(webEngineMapped());
}

}  // namespace
}  // namespace kelto
