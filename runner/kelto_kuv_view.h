#pragma once

// The web guest view: one web-kind Jorv app in a locked-down web page fed
// only from memory by its own KuvPackageResources under "jorv-kuv". The page
// cannot reach the network, open windows or frames, or show dialogs, and
// navigates exactly once, to its own index page. The view talks to its host
// only through the bridge: the host calls "start", "notify" and "dispose";
// the view calls "ready", "failed" and "request". Main thread only.
//
// Both hosts use it: the web runner's app window (which sets onAppearance)
// and the main window's "kelto/kuv" platform views (which leave it unset).

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "engine/json.h"
#include "runner/jorv_guest_view.h"
#include "runner/jorv_kuv_bridge.h"
#include "runner/kuv_package_resources.h"  // registerJorvKuvScheme()

class QWebEngineView;

namespace kelto {

class KeltoKuvView final : public QWidget, public JorvGuestView {
    Q_OBJECT

public:
    // `arguments`: {"sessionId": text, "package": map}; anything else reads as
    // no session and an empty package. Loads nothing until "start".
    KeltoKuvView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments, QWidget* parent = nullptr);
    ~KeltoKuvView() override;

    QWidget* widget() override { return this; }
    // Ends the view for good (after every "failed" and on "dispose"); later
    // calls do nothing. The page stays in place; removing the view is the
    // host's business.
    void invalidate() override;
    bool triggerEditAction(const QString& action) override;
    // Leaves the page alone when `zoom` is within 0.001 of its zoom.
    void setPageZoom(qreal zoom);

    bool isActive() const { return m_active; }
    const QString& sessionId() const { return m_sessionId; }
    QWebEngineView* webView() const { return m_webView; }
    const KuvPackageResources& resources() const { return *m_resources; }

    // For the web runner's window.
    static JorvGuestViewFactory factory();
    // The web engine's switches a program showing these views starts with:
    // WebRTC only through a proxy, and that proxy a dead loopback port that
    // loopback addresses do not bypass.
    static const std::vector<const char*>& engineSwitches();

    // Tests only: whether new views take WebRTC out of their pages (true).
    static void setRemovesPeerConnections(bool remove);

private:
    struct Private;

    std::shared_ptr<JorvKuvBridge> m_bridge;
    QString m_sessionId;
    bool m_active = true;
    QWebEngineView* m_webView = nullptr;
    KuvPackageResources* m_resources = nullptr;
    std::unique_ptr<Private> d;
};

}  // namespace kelto
