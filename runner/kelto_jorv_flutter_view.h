#pragma once

// The native runner's guest view: runs the interface library's entry point
// `jorvApplicationMain` on an engine of its own (a messenger, an engine
// context and a root widget inside this view) and is the native end of
// "kelto/jorv_flutter_runtime" on that messenger. Towards the host it talks
// through the bridge like the web guest view. Main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <coroutine>
#include <memory>

#include "engine/entry_points.h"
#include "engine/json.h"
#include "engine/method_channel.h"
#include "runner/jorv_guest_view.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

class KeltoJorvFlutterView final : public QWidget, public JorvGuestView {
    Q_OBJECT

public:
    static constexpr const char* kChannel = "kelto/jorv_flutter_runtime";

    // `arguments`: {"sessionId", "package"}, handed unchanged to "initialize".
    // The entry point runs on the next turn of the event loop; a library that
    // does not load or lacks it makes the view send "failed" {"sessionId"}.
    KeltoJorvFlutterView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments, QWidget* parent = nullptr);
    ~KeltoJorvFlutterView() override;

    QWidget* widget() override { return this; }
    // Removes the channel's handler and the bridge's receive; the engine's
    // root widget and messenger go on the next turn. Later calls do nothing.
    void invalidate() override;
    QString materialBackend() const override { return m_materialBackend; }

    bool isActive() const { return m_active; }
    Messenger* messenger() const { return m_messenger; }

    // `<exe dir>/../Frameworks/libApp.so` when it exists (a generated
    // bundle), else `<exe dir>/../lib/libApp.so`.
    static QString libraryPath();
    static JorvGuestViewFactory factory();

private:
    struct InitializeWait;

    QCoro::Task<Json> handle(QString method, Json arguments);
    void hostCall(const QString& method, const std::optional<Json>& argument, const JorvKuvReplyCallback& reply);
    void runEntryPoint();
    bool sameSession(const Json& arguments) const;

    std::shared_ptr<JorvKuvBridge> m_bridge;
    Json m_arguments;
    QString m_session;
    bool m_active = true;
    bool m_started = false;
    QString m_materialBackend = QStringLiteral("loading");
    std::shared_ptr<InitializeWait> m_initializeWait;
    QPointer<Messenger> m_messenger;
    QPointer<QWidget> m_root;
    std::unique_ptr<EngineContext> m_context;
};

}  // namespace kelto
