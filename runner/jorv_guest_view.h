#pragma once

// What the app window needs of the view that shows a Jorv app. The web
// runner's view (`KeltoKuvView`) and the native runner's view
// (`KeltoJorvFlutterView`) implement it; each runner program brings one
// factory. A view is a QWidget (widget() is the view itself) and the window's
// widget tree owns it.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "engine/json.h"
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

enum class JorvAppVariant { Flutter, Web };

class JorvGuestView {
public:
    virtual ~JorvGuestView();

    // The view itself.
    virtual QWidget* widget() = 0;
    // Native variant: a new container holding the view, made the window's
    // content (the view's own widget() for views that need none).
    virtual QWidget* makeHostController() { return widget(); }
    // Ends the view for good: it clears the bridge's receive and answers no
    // more host calls. Later calls do nothing.
    virtual void invalidate() = 0;
    // Native variant: "loading" until the app reports its glass backend.
    virtual QString materialBackend() const { return QStringLiteral("loading"); }
    // Web variant: runs the page's own edit command ("undo", "redo", "cut",
    // "copy", "paste", "selectAll"); false when there is no page to take it.
    virtual bool triggerEditAction(const QString& action);

    // Web variant: set by the window; the view calls it with the page's
    // background colour and whether it is dark.
    std::function<void(const QColor& colour, bool dark)> onAppearance;
};

// Makes the view of one window: `arguments` is {"sessionId", "package"}.
using JorvGuestViewFactory =
    std::function<JorvGuestView*(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments)>;

// Keeps the bridge contract until the real views exist: sets receive,
// answers "start" and "notify" with nothing and invalidates on "dispose".
class JorvPlaceholderGuestView : public QWidget, public JorvGuestView {
public:
    JorvPlaceholderGuestView(std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments);
    ~JorvPlaceholderGuestView() override;

    QWidget* widget() override { return this; }
    void invalidate() override;
    bool isActive() const { return m_active; }
    const QString& sessionId() const { return m_sessionId; }

    static JorvGuestViewFactory factory();

protected:
    // A host call while active; the default answers as described above.
    virtual void handle(const QString& method, const std::optional<Json>& argument, JorvKuvReplyCallback reply);
    const std::shared_ptr<JorvKuvBridge>& bridge() const { return m_bridge; }
    const Json& arguments() const { return m_arguments; }
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<JorvKuvBridge> m_bridge;
    Json m_arguments;
    QString m_sessionId;
    bool m_active = true;
};

}  // namespace kelto
