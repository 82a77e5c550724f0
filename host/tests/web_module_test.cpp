// The web engine as the main program gets it: not loaded at start, opened
// with the first page or guest, in a process set up as Kelto's main sets it
// up. This program links no Qt WebEngine of its own.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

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

QByteArray mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool webEngineMapped() { return mappedFiles().contains("libQt6WebEngineCore"); }

// The GL driver a GL context brings in (Mesa's GLX and its renderer).
bool glDriverMapped() {
    const QByteArray maps = mappedFiles();
    return maps.contains("libGLX_mesa") || maps.contains("_dri.so");
}

// The centre of the window as the X server shows it.
QColor shownAtCentre(QWidget* window) {
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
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
    // Nor of GL: the context the pages share comes with the module.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_FALSE(glDriverMapped());
    // A window shown before there is any GL, as Kelto's own is.
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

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
    // Registered before the guest's handler is installed, with its flags.
    EXPECT_TRUE(warnings.filter(QStringLiteral("register the custom scheme")).isEmpty())
        << warnings.join('\n').toStdString();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->inherits("kelto::KeltoKuvView"));
    EXPECT_TRUE(webmodule::loaded());
    EXPECT_TRUE(webEngineMapped());
    // The web engine found the shared context made just before it loaded.
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isValid());
    view->resize(480, 360);
    view->show();
    const auto started = test::callChannel(messenger, channel, QStringLiteral("start"));
    ASSERT_FALSE(started.failed()) << test::describe(started);
    ASSERT_TRUE(test::spinUntil([&] { return !guest.of(QStringLiteral("request")).empty(); }, kWaitMs))
        << "failed: " << guest.of(QStringLiteral("failed")).size();
    EXPECT_EQ(guest.of(QStringLiteral("request"))[0].arguments["request"].value("input", Json()),
              parseJson(std::string_view(R"({"done":true})")));

    // A guest's page reaches the screen through that context.
    const QString painting = QStringLiteral("kelto/kuv/8");
    test::InterfaceRecorder painted(messenger, painting);
    Json paintingArguments = Json::object();
    paintingArguments["sessionId"] = "p";
    paintingArguments["package"] = test::kuvPackage(
        "document.documentElement.style.background = 'rgb(200, 30, 60)';"
        " requestAnimationFrame(() => requestAnimationFrame(() => report({painted: true})));");
    QWidget* paintingView = views.create(QStringLiteral("kelto/kuv"), 8, paintingArguments, &window);
    ASSERT_NE(paintingView, nullptr);
    paintingView->setGeometry(0, 0, 400, 300);
    paintingView->show();
    const auto paintingStarted = test::callChannel(messenger, painting, QStringLiteral("start"));
    ASSERT_FALSE(paintingStarted.failed()) << test::describe(paintingStarted);
    ASSERT_TRUE(test::spinUntil([&] { return !painted.of(QStringLiteral("request")).empty(); }, kWaitMs));
    EXPECT_TRUE(test::spinUntil([&] { return shownAtCentre(&window) == QColor(200, 30, 60); }, kWaitMs))
        << "shown: " << shownAtCentre(&window).name().toStdString();
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    // Qt WebEngine warns, and draws without the shared context, when it
    // finds none.
    EXPECT_TRUE(warnings.filter(QStringLiteral("AA_ShareOpenGLContexts")).isEmpty())
        << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.filter(QStringLiteral("OpenGL context creation failed")).isEmpty())
        << warnings.join('\n').toStdString();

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
