#pragma once
// Web-kind Jorv apps inside the main window: the "kelto/kuv" platform views
// and the per-view guest channel "kelto/kuv/<id>" that joins a view (or a
// runner's window, through its relay) to the interface.

#include <QWidget>

#include <memory>

#include "engine/json.h"
#include "runner/jorv_guest_view.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

class Messenger;
class PlatformViewRegistry;

// A bridge over "kelto/kuv/<id>" on `messenger`: the interface's calls reach
// `receive` ("session_closed" without one, or once the bridge is gone), and
// `send` invokes the interface. `detach` removes the channel's handler.
std::shared_ptr<JorvKuvBridge> jorvFlutterBridge(qint64 id, Messenger* messenger);

class KeltoKuvFactory {
public:
    static constexpr const char* kViewType = "kelto/kuv";

    // `makeView` makes the guest view of one platform view from its bridge
    // and {sessionId, package}.
    KeltoKuvFactory(Messenger* messenger, JorvGuestViewFactory makeView);

    // The view of platform view `viewId`; arguments that are not a map
    // count as an empty map.
    QWidget* create(qint64 viewId, const Json& arguments, QWidget* parent) const;
    // Registers a factory as the maker of "kelto/kuv" views.
    static bool registerWith(PlatformViewRegistry& registry, std::shared_ptr<KeltoKuvFactory> factory);

private:
    Messenger* m_messenger;
    JorvGuestViewFactory m_makeView;
};

}  // namespace kelto
