#pragma once
// What the browser tests share: the Node web sites as real processes, a main
// window stand-in with the glass container and a clear interface view, the
// host on a messenger of its own and a recorder of the events it sends.

#include <QProcess>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#include "engine/json.h"
#include "engine/method_channel.h"
#include "host/tests/channel_test_support.h"

namespace kelto {
class KeltoBrowserHost;
class KeltoGlassContainerView;
class KeltoGlassViewController;
}  // namespace kelto

namespace kelto::test {

// Whether the process was prepared for browser tests (it is, by a static
// initialiser of this file's source, before any application object).
bool browserTestsPrepared();

// A JSON object of the given members, for action and call arguments.
Json args(std::initializer_list<std::pair<const std::string, Json>> members);

// A Node script that prints its port first and ends with its input.
class NodeSite {
public:
    explicit NodeSite(const QString& script);
    ~NodeSite();
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

NodeSite& testSite();
NodeSite& officeSite();

struct BrowserEvent {
    QString method;
    Json arguments;
};

class BrowserFixture {
public:
    BrowserFixture();
    ~BrowserFixture();

    Messenger messenger;
    std::unique_ptr<QWidget> window;
    KeltoGlassContainerView* container = nullptr;
    QWidget* ui = nullptr;
    KeltoBrowserHost* host = nullptr;
    std::vector<BrowserEvent> events;

    ChannelAnswer call(const QString& method, const Json& arguments = Json::object());
    // Starts a call and gives its task, to be settled later.
    QCoro::Task<Json> start(const QString& method, const Json& arguments);
    std::vector<Json> eventsOf(const QString& method) const;
    // Creates a tab, shows it over the whole window and loads `url`.
    void openTab(const QString& id, const QString& url, bool activate = true);
    // Runs a script in the tab's page and gives its result as JSON text.
    QString evaluate(const QString& id, const QString& script);
    void recreateHost();
    // A page drops presses for a moment after it loads: clicks its
    // bottom-right corner through `window` until the page sees one.
    void waitUntilInteractive(const QString& id, QWindow* window);

private:
    std::unique_ptr<KeltoGlassViewController> m_glass;
};

ChannelAnswer settle(QCoro::Task<Json>&& task);

}  // namespace kelto::test
