#include "host/tests/browser_test_support.h"

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <stdexcept>

#include "engine/testing/test_support.h"
#include "host/kelto_browser_host.h"
#include "host/kelto_glass_container_view.h"
#include "host/kelto_web_view.h"

namespace kelto::test {

namespace {

// Before any application object: web pages share the GL context, and window
// tests use the X server when there is one.
const bool kPrepared = [] {
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

}  // namespace

bool browserTestsPrepared() { return kPrepared; }

Json args(std::initializer_list<std::pair<const std::string, Json>> members) {
    Json out = Json::object();
    for (const auto& [k, v] : members) out[k] = v;
    return out;
}

NodeSite::NodeSite(const QString& script) {
    m_process.setProgram(QStringLiteral("node"));
    m_process.setArguments({sourceDir() + QLatin1Char('/') + script});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10'000)) throw std::runtime_error("web site did not start");
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000)) throw std::runtime_error("web site printed no port");
    }
    m_port = m_process.readLine().trimmed().toInt();
}

NodeSite::~NodeSite() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3'000)) {
        m_process.kill();
        m_process.waitForFinished(3'000);
    }
}

NodeSite& testSite() {
    static NodeSite site(QStringLiteral("host/tests/pages/site.js"));
    return site;
}

NodeSite& officeSite() {
    static NodeSite site(QStringLiteral("standins/office-page/server.js"));
    return site;
}

ChannelAnswer settle(QCoro::Task<Json>&& task) {
    ChannelAnswer answer;
    try {
        answer.value = await(std::move(task));
    } catch (const ChannelError& e) {
        answer.code = e.code();
        answer.message = e.message();
    } catch (const MethodNotImplemented&) {
        answer.notImplemented = true;
    }
    return answer;
}

BrowserFixture::BrowserFixture() : window(std::make_unique<QWidget>()) {
    window->resize(1000, 700);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    container = new KeltoGlassContainerView(QRect(0, 0, 1000, 700), window.get());
    layout->addWidget(container);
    ui = new QWidget;
    ui->setObjectName(QStringLiteral("InterfaceView"));
    ui->setFocusPolicy(Qt::StrongFocus);
    m_glass = std::make_unique<KeltoGlassViewController>(ui, container);
    m_glass->viewDidLoad();
    messenger.setHandler(ChannelSide::Interface, QString::fromLatin1(KeltoBrowserHost::kChannelName),
                         [this](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
                             events.push_back({method, arguments});
                             co_return Json();
                         });
    host = new KeltoBrowserHost(&messenger, container, ui);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) ADD_FAILURE() << "window not shown";
}

BrowserFixture::~BrowserFixture() {
    delete host;
    window.reset();
}

void BrowserFixture::waitUntilInteractive(const QString& id, QWindow* target) {
    evaluate(id, "(document.addEventListener('mousedown', () => { window.__probe = true; }, true), 1)");
    KeltoWebView* view = host->tab(id);
    const QPoint corner = view->mapTo(window.get(), QPoint(view->width() - 5, view->height() - 5));
    const bool ready = spinUntil(
        [&] {
            QTest::mouseClick(target, Qt::LeftButton, {}, corner);
            spinFor(100);
            return evaluate(id, "window.__probe === true") == "true";
        },
        20'000);
    if (!ready) ADD_FAILURE() << "the page never took a press";
    evaluate(id, "((window.seen || []).length = 0, 1)");
}

void BrowserFixture::recreateHost() {
    delete host;
    host = new KeltoBrowserHost(&messenger, container, ui);
}

ChannelAnswer BrowserFixture::call(const QString& method, const Json& arguments) {
    return callChannel(messenger, QString::fromLatin1(KeltoBrowserHost::kChannelName), method, arguments);
}

QCoro::Task<Json> BrowserFixture::start(const QString& method, const Json& arguments) {
    return messenger.send(ChannelSide::Interface, QString::fromLatin1(KeltoBrowserHost::kChannelName), method,
                          arguments);
}

std::vector<Json> BrowserFixture::eventsOf(const QString& method) const {
    std::vector<Json> found;
    for (const BrowserEvent& e : events) {
        if (e.method == method) found.push_back(e.arguments);
    }
    return found;
}

void BrowserFixture::openTab(const QString& id, const QString& url, bool show) {
    call(QStringLiteral("create"), Json{{"id", id.toStdString()}});
    if (show) {
        call(QStringLiteral("layout"), Json{{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 700}, {"visible", true}});
        call(QStringLiteral("activate"), Json{{"id", id.toStdString()}});
    }
    const ChannelAnswer answer =
        call(QStringLiteral("navigate"), Json{{"id", id.toStdString()}, {"url", url.toStdString()}});
    if (answer.failed()) ADD_FAILURE() << "navigate failed: " << describe(answer);
}

QString BrowserFixture::evaluate(const QString& id, const QString& script) {
    KeltoWebView* view = host->tab(id);
    if (!view) return {};
    std::optional<QString> result;
    view->page()->runJavaScript(QStringLiteral("JSON.stringify((function(){ return %1; })())").arg(script),
                                [&](const QVariant& value) { result = value.toString(); });
    spinUntil([&] { return result.has_value(); }, 30'000);
    return result.value_or(QString());
}

}  // namespace kelto::test
