#pragma once

// The floating pill of a running turn: the live ring, the step in progress,
// how long it has run (" · 仍在等待结果" once a running step passes 30 s)
// and the jump-down icon. Tapping it jumps to the newest message. It fades
// in and out over 140 ms and ignores the pointer while hidden; with no
// active entry it draws nothing. Its one-second timer runs only while an
// entry is active.

#include <QAbstractButton>
#include <QList>

#include <functional>

#include "app/runtime/execution_timeline.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "engine/clock.h"

namespace kelto {

class ExecutionLiveRing;
class KeltoElidedText;

class ExecutionLiveStatus : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    static constexpr int kMinHeight = 32;
    static constexpr int kFadeMs = 140;
    static constexpr qint64 kStillWaitingSeconds = 30;

    ExecutionLiveStatus(QList<ExecutionEntry> entries, bool visible, std::function<void()> jump,
                        QWidget* parent = nullptr);

    void setEntries(QList<ExecutionEntry> entries);
    // Shown or faded out (the widget itself stays in place).
    void setShowing(bool visible);
    bool isShowing() const { return m_showing; }
    // Nothing to show: no entry is active.
    bool isEmpty() const { return m_current < 0; }
    QString label() const;
    QString clock() const;
    double opacity() const { return m_fade.value(); }
    bool isTicking() const { return m_timer.isActive(); }
    ExecutionLiveRing* ring() const { return m_ring; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void place();
    void applyFade();

    QList<ExecutionEntry> m_entries;
    qsizetype m_current = -1;
    bool m_showing;
    std::function<void()> m_jump;
    ExecutionLiveRing* m_ring;
    KeltoElidedText* m_label;
    KeltoElidedText* m_clock;
    QWidget* m_jumpIcon;
    Timer m_timer;
    KeltoAnimationController m_fade{kFadeMs};
    bool m_shadowed = false;
};

}  // namespace kelto
