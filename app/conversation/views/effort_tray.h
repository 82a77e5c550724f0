#pragma once

// The popover above the reasoning pill: the chosen level's name, the
// faster-to-thorough labels and the rail. Its clock runs while the rail's
// amplitude eases after a change and all the while at ultra, so the heat
// shimmers; it stops itself otherwise.

#include <QList>
#include <QWidget>

#include <functional>

#include "app/accounts/app_preferences.h"
#include "engine/clock.h"

namespace kelto {

class EffortRail;
class SlidingPillContent;

class EffortTray : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(AppReasoningLevel)>;

    EffortTray(AppReasoningLevel level, QList<AppReasoningLevel> levels, OnSelect onSelect, QWidget* parent = nullptr);

    AppReasoningLevel level() const { return m_level; }
    EffortRail* rail() const { return m_rail; }
    SlidingPillContent* levelName() const { return m_name; }
    // The amplitude the rail is given now.
    double amplitude() const;
    double time() const { return m_time; }
    bool isClockRunning() const { return m_clock.isActive(); }
    // One line per offered level: its name, "　" and its description.
    static QString levelsTooltip(const QList<AppReasoningLevel>& levels);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void select(AppReasoningLevel level);
    void synchronise();
    void onTick(qint64 now);

    QList<AppReasoningLevel> m_levels;
    OnSelect m_onSelect;
    AppReasoningLevel m_level;
    double m_from;
    double m_to;
    double m_changeTime = -1;
    double m_time = 0;
    double m_base = 0;
    qint64 m_startMicros = 0;
    Timer m_clock;
    EffortRail* m_rail;
    SlidingPillContent* m_name;
};

}  // namespace kelto
