#pragma once

// The control row's reasoning pill: the shown level's name, rolling up or
// down as it changes; a tap opens the effort tray above it when the model
// offers two levels or more. Picks show at once and reach the host 300 ms
// after the last one; a tray opened for another record or level list picks
// nothing.

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "app/accounts/app_preferences.h"
#include "app/conversation/delayed_pick.h"
#include "app/conversation/views/effort_tray.h"
#include "app/ui/views/kelto_route_overlay.h"

namespace kelto {

class KeltoInkWell;
class SlidingPillContent;

class ReasoningLevelMenu : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(AppReasoningLevel)>;

    ReasoningLevelMenu(AppReasoningLevel level, OnPick onPick, QList<AppReasoningLevel> levels, QVariant scope,
                       QWidget* parent = nullptr);

    // The host's inputs on every update. Another scope or level list closes
    // an open tray (after the current frame) and drops a waiting pick, as
    // does another level.
    void update(AppReasoningLevel level, OnPick onPick, QList<AppReasoningLevel> levels, QVariant scope);
    // A level picked in the tray; one not offered is ignored.
    void pick(AppReasoningLevel level);
    void showEffortTray();

    AppReasoningLevel shown() const { return m_pick.shown(); }
    int direction() const { return m_direction; }
    bool isPending() const { return m_pick.isPending(); }
    KeltoOverlayRoute* trayRoute() const { return m_tray; }
    EffortTray* tray() const { return m_trayWidget; }
    KeltoInkWell* face() const { return m_well; }
    SlidingPillContent* content() const { return m_content; }
    QString tooltip() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showShown();
    void closeTrayLater();

    QList<AppReasoningLevel> m_levels;
    QVariant m_scope;
    DelayedPick<AppReasoningLevel> m_pick;
    int m_direction = 1;
    QWidget* m_face;
    KeltoInkWell* m_well;
    SlidingPillContent* m_content;
    QPointer<KeltoOverlayRoute> m_tray;
    QPointer<EffortTray> m_trayWidget;
};

}  // namespace kelto
