#pragma once

// A hover tooltip for any widget: after the theme's wait it shows as a route
// of the window's overlay, below the widget, and takes neither pointer input
// nor focus; leaving the widget or pressing it hides it. A manual tooltip
// shows and hides only when its owner says so, in the owner's bubble.

#include "engine/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kelto {

class KeltoOverlayRoute;

class KeltoTooltip : public QObject {
    Q_OBJECT
public:
    static constexpr int kWaitMs = 450;

    // Attaches a tooltip to `target` (one per widget: a second call replaces
    // the message). The tooltip lives as long as the target.
    static KeltoTooltip* attach(QWidget* target, const QString& message);
    // The message attached to `target`, empty when none.
    static QString messageOf(const QWidget* target);

    // Where a manual tooltip goes and what it looks like.
    struct Manual {
        bool preferBelow = true;
        // From the target's centre to the bubble's near edge.
        int verticalOffset = 24;
        // The least room kept to the overlay's left and right edges.
        int margin = 10;
        // The bubble for a message, at most `maxWidth` wide; it takes no
        // pointer input. Null: the hover tooltip's dark bubble.
        std::function<QWidget*(const QString& message, int maxWidth)> bubble;
    };
    // A tooltip on `target` that hover never shows: showNow() and hide() do.
    static KeltoTooltip* attachManual(QWidget* target, const QString& message, Manual manual);
    ~KeltoTooltip() override;

    void setMessage(const QString& message);
    QString message() const { return m_message; }
    // How long the pointer rests before the tooltip shows.
    void setWaitMs(int ms) { m_waitMs = ms; }
    int waitMs() const { return m_waitMs; }
    bool isShowing() const;
    // Shows the tooltip at once (again, when showing), when the target is
    // visible in a window with an overlay.
    void showNow();
    void hide();
    // The bubble while showing, else null.
    QWidget* bubble() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeltoTooltip(QWidget* target, const QString& message);
    void show();

    QWidget* m_target;
    QString m_message;
    int m_waitMs = kWaitMs;
    Timer m_wait;
    QPointer<KeltoOverlayRoute> m_route;
    QPointer<QWidget> m_bubble;
    std::optional<Manual> m_manual;
};

}  // namespace kelto
