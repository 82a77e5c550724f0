#pragma once

// A hover tooltip for any widget: after the theme's wait it shows as a route
// of the window's overlay, below the widget, and takes neither pointer input
// nor focus; leaving the widget or pressing it hides it.

#include "engine/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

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
    ~KeltoTooltip() override;

    void setMessage(const QString& message);
    QString message() const { return m_message; }
    // How long the pointer rests before the tooltip shows.
    void setWaitMs(int ms) { m_waitMs = ms; }
    int waitMs() const { return m_waitMs; }
    bool isShowing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeltoTooltip(QWidget* target, const QString& message);
    void show();
    void hide();

    QWidget* m_target;
    QString m_message;
    int m_waitMs = kWaitMs;
    Timer m_wait;
    QPointer<KeltoOverlayRoute> m_route;
};

}  // namespace kelto
