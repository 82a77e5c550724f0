#pragma once

// The motion primitives as widgets and routes: the popover route and
// entrance, press scale, paint offset, roll slot and the sidebar switcher.

#include "app/ui/views/kelto_route_overlay.h"

#include "engine/clock.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace kelto {

class KeltoMotion {
public:
    // A popover route: springs in over 300 ms, fades out over 120 ms; only
    // cross-fades under reduced motion. `origin` is the scale pivot within
    // the popover. With `popup`, a widget on a page that covers the overlay,
    // only the popup carries the look, so a frame repaints the popup's area
    // and not the whole window.
    static KeltoOverlayRoute* popoverRoute(QWidget* content, QPointF origin, const QString& barrierLabel,
                                           QWidget* popup = nullptr);
    // Applies the popover look at `value` to `widget`'s effect.
    static void applyPopoverLook(QWidget* widget, double value, bool reversing, QPointF origin);
    // The sidebar switcher's look of one child: its paint offset (none
    // under reduced motion).
    static void applySidebarSwitch(QWidget* widget, double value, bool incoming);
};

// Plays the popover entrance once, when first shown.
class KeltoPopoverEntrance : public QWidget {
    Q_OBJECT
public:
    KeltoPopoverEntrance(QWidget* child, Qt::Alignment alignment, QWidget* parent = nullptr);
    double value() const { return m_value; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();
    QWidget* m_child;
    Qt::Alignment m_alignment;
    bool m_started = false;
    double m_value = 0;
    Timer m_ticks;
    qint64 m_startMicros = 0;
};

// A pressed control dips by about 3.4 px and springs back on release. It
// watches presses anywhere inside its child, also those a descendant takes
// for itself and the second press of a double click, without taking any.
class KeltoPressScale : public QWidget {
    Q_OBJECT
public:
    explicit KeltoPressScale(QWidget* child, QWidget* parent = nullptr);
    double scale() const { return m_x; }
    bool pressPending() const { return m_pendingPress != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    // Qt hands an ignored press on to the parents and every step passes a
    // filter here: only the first sight of one counts.
    bool firstSight(QObject* watched, QEvent* event);
    void press();
    void letGo();
    void springBack();
    void onTick(qint64 micros);
    void setScaleValue(double x);

    QWidget* m_child;
    double m_x = 1;
    double m_v = 0;
    // The shrink in flight.
    quint64 m_pressSerial = 0;
    quint64 m_pendingPress = 0;
    quint64 m_releaseWaitsFor = 0;
    double m_shrinkFrom = 1, m_shrinkTo = 1;
    qint64 m_shrinkStart = 0;
    bool m_springing = false;
    double m_springX0 = 1, m_springV0 = 0;
    qint64 m_springStart = 0;
    Timer m_ticks;
    // The last pointer event seen.
    QPointer<QObject> m_seenBy;
    int m_seenType = 0;
    quint64 m_seenStamp = 0;
    QPoint m_seenAt;
};

// A slot in its parent's layout whose child is not its own: the child lives
// beside it in the same parent, placed by the slot and shown and hidden with
// it, so the slot neither clips it nor hands its layout anything but its own
// size. Content that must overflow its slot is positioned this way.
class KeltoOverflowSlot : public QWidget {
    Q_OBJECT
public:
    ~KeltoOverflowSlot() override;
    QWidget* child() const { return m_child; }

protected:
    // Derived classes call adopt() once they are built.
    KeltoOverflowSlot(QWidget* child, QWidget* parent);
    // The child's geometry in the slot's own coordinates.
    virtual QRect childGeometry() const = 0;
    // Moves the child beside the slot (into the slot while it has no parent).
    void adopt();
    // Places the child again (after the slot moved, resized or changed).
    void follow();
    // The child's size as the slot lays it out.
    QSize childSize() const;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_watchedParent;
    QSize m_lastChildHint;
};

// Draws and hit-tests its child away from its layout position, to the
// fraction of a pixel and unclipped; moving it never lays out the parent
// again. (Widgets sit on whole pixels: the child is placed at the rounded
// offset and its own effect draws the remaining fraction.)
class KeltoPaintOffset : public KeltoOverflowSlot {
    Q_OBJECT
public:
    explicit KeltoPaintOffset(QWidget* child, QWidget* parent = nullptr);
    void setOffset(QPointF offset);
    QPointF offset() const { return m_offset; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QRect childGeometry() const override;

private:
    QPointF m_offset;
};

// A slot of a rolling switcher: a leaving child keeps its size but the slot
// takes no width, and the child overflows it toward the side its alignment
// names (x from −1, the start, to 1, the end), unclipped.
class KeltoRollSlot : public KeltoOverflowSlot {
    Q_OBJECT
public:
    KeltoRollSlot(QWidget* child, bool leaving = false, double alignmentX = -1, QWidget* parent = nullptr);

    bool isLeaving() const { return m_leaving; }
    double alignmentX() const { return m_alignmentX; }
    // A new value lays the slot out again.
    void setLeaving(bool leaving);
    void setAlignmentX(double x);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QRect childGeometry() const override;

private:
    bool m_leaving;
    double m_alignmentX;
};

// The shell's sidebar switcher: a new child slides in from 10 px to the left
// over 320 ms while the old one slides 10 px to the left beneath it, each
// clipped to the switcher, both on the linear value eased by the entrance
// curve. Under reduced motion the new child replaces the old one at once.
class KeltoSidebarSwitcher : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 320;

    explicit KeltoSidebarSwitcher(QWidget* parent = nullptr);
    ~KeltoSidebarSwitcher() override;

    // Takes `child`. A new key switches with the transition; the same key
    // replaces the current child in place.
    void setChild(const QString& key, QWidget* child);
    QString currentKey() const;
    QWidget* currentChild() const;
    // Children on screen, the leaving ones included.
    int childCount() const { return int(m_entries.size()); }
    // The paint offset of `child` now (0 when it is not shown).
    double offsetOf(const QWidget* child) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QString key;
        QPointer<QWidget> clip;
        KeltoPaintOffset* holder = nullptr;
        QPointer<QWidget> child;
        double value = 0;
        double from = 0;
        bool incoming = true;
        qint64 startMicros = 0;
    };
    void onTick(qint64 now);
    void apply(Entry& entry);
    void drop(size_t index);

    std::vector<Entry> m_entries;  // the current child last
    Timer m_ticks;
};

}  // namespace kelto
