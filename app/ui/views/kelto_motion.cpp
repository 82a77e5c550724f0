/*
 * Drives the popover, press and sidebar animations and the slots that draw a child away from its
 * layout place. An animation stores its start time and starting value, then works out its value
 * from the time passed to each frame tick and cancels the ticks when it ends. Looks go to a
 * KeltoMotionEffect on the animated widget, which leaves layout alone. KeltoOverflowSlot keeps its
 * child as a sibling so that it can reach past the slot, and the sidebar switcher slides its
 * children with one such slot each. With reduced motion, values go straight to their end or the
 * press is skipped.
 */
#include "app/ui/views/kelto_motion.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_motion_effect.h"

#include <QChildEvent>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kelto {

using namespace motion;

KeltoOverlayRoute* KeltoMotion::popoverRoute(QWidget* content, QPointF origin, const QString& barrierLabel,
                                             QWidget* popup) {
    auto* route = new KeltoOverlayRoute(content);
    route->forwardMs = kPopoverForwardMs;
    route->reverseMs = kPopoverReverseMs;
    route->barrierLabel = barrierLabel;
    QPointer<QWidget> target(popup);
    // `hasPopup` is kept apart from the pointer because a null QPointer cannot tell a popup never
    // given from one destroyed since. The first case animates the whole content, the second does
    // nothing.
    route->transition = [origin, target, hasPopup = popup != nullptr](QWidget* widget, KeltoMotionEffect*, double value,
                                                                      bool leaving) {
        if (!hasPopup) return applyPopoverLook(widget, value, leaving, origin);
        // The origin is in the popup's parent coordinates and the effect wants it in the popup's
        // own: origin (120, 80) with the popup at (100, 60) becomes (20, 20).
        if (target) applyPopoverLook(target, value, leaving, origin - QPointF(target->pos()));
    };
    return route;
}

void KeltoMotion::applyPopoverLook(QWidget* widget, double value, bool reversing, QPointF origin) {
    const PopoverLook look = popoverTransitionLook(reversing, value, desktopappearance::reduceMotion());
    KeltoMotionEffect* effect = KeltoMotionEffect::on(widget);
    // setLook replaces the whole look, so the present offset is passed back in to survive.
    effect->setLook({look.opacity, look.scale, origin, effect->offset()});
}

void KeltoMotion::applySidebarSwitch(QWidget* widget, double value, bool incoming) {
    const double dx = desktopappearance::reduceMotion() ? 0.0 : sidebarSwitchOffset(value, incoming);
    // A KeltoPaintOffset really moves its child's geometry, so pointer input follows the slide;
    // another widget is shifted through its effect.
    if (auto* holder = qobject_cast<KeltoPaintOffset*>(widget))
        holder->setOffset({dx, 0});
    else
        KeltoMotionEffect::on(widget)->setOffset({dx, 0});
}

// --- popover entrance ---

KeltoPopoverEntrance::KeltoPopoverEntrance(QWidget* child, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_child(child), m_alignment(alignment) {
    child->setParent(this);
    resize(child->sizeHint());
    child->resize(child->sizeHint());
    apply();
}

void KeltoPopoverEntrance::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The entrance plays on the first show; hiding and showing again does not restart it.
    if (m_started) return;
    m_started = true;
    if (desktopappearance::reduceMotion()) {
        m_value = 1;
        apply();
        return;
    }
    Clock& clock = Clock::current();
    m_startMicros = clock.monotonicMicros();
    m_ticks = clock.frameTicks(
        [this](qint64 now) {
            // Micros over milliseconds times 1000 gives the share of the run that has passed,
            // capped at 1 because a late frame can overshoot.
            m_value = qMin(1.0, (now - m_startMicros) / (kPopoverForwardMs * 1000.0));
            apply();
            if (m_value >= 1) m_ticks.cancel();
        },
        this);
}

void KeltoPopoverEntrance::apply() {
    const bool reduce = desktopappearance::reduceMotion();
    const PopoverLook look = reduce ? PopoverLook{1, 1} : popoverLook(false, m_value);
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_child);
    const QSizeF size = m_child->size();
    // Turns the alignment into a fraction of the child's size: top left scales from (0, 0), bottom
    // right from the far corner, and an axis with no matching flag from its middle. The size is
    // read on each call, so a resized child gets a new origin at the next step.
    const double ax = (m_alignment & Qt::AlignLeft) ? 0 : (m_alignment & Qt::AlignRight) ? 1 : 0.5;
    const double ay = (m_alignment & Qt::AlignTop) ? 0 : (m_alignment & Qt::AlignBottom) ? 1 : 0.5;
    effect->setLook({look.opacity, look.scale, {ax * size.width(), ay * size.height()}, effect->offset()});
}

// --- press scale ---

KeltoPressScale::KeltoPressScale(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    child->setParent(this);
    watch(child);
    installEventFilter(this);
    resize(child->sizeHint());
    child->resize(size());
}

// Pointer events go to the innermost widget, and one that accepts a press keeps it from its
// parents, so every widget below the child needs the filter too.
void KeltoPressScale::watch(QObject* object) {
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

// Keeps one physical press from counting once per widget as Qt hands it upwards. If a label
// ignores a press, its parent sees the same type, time stamp and place and gets false. The cast
// needs a pointer event, so callers must check the type first.
bool KeltoPressScale::firstSight(QObject* watched, QEvent* event) {
    const auto* pointer = static_cast<const QPointerEvent*>(event);
    // Qt rounds the place for the steps after the first.
    const QPoint at = pointer->points().isEmpty() ? QPoint() : pointer->points().first().globalPosition().toPoint();
    // A step of Qt's hand-on goes to a parent of the widget that saw it
    // first, with the same time stamp and place.
    const auto* seen = qobject_cast<const QWidget*>(m_seenBy.data());
    const bool handedOn = seen && m_seenType == event->type() && m_seenStamp == pointer->timestamp() &&
                          m_seenAt == at && static_cast<QWidget*>(watched)->isAncestorOf(seen);
    // Leaves the record untouched, so it still names the innermost widget and the ancestor test
    // holds for the next step up.
    if (handedOn) return false;
    m_seenBy = watched;
    m_seenType = event->type();
    m_seenStamp = pointer->timestamp();
    m_seenAt = at;
    return true;
}

bool KeltoPressScale::eventFilter(QObject* watched, QEvent* event) {
    // The wrapper filters itself just to keep the child at its own size; its events return here
    // and are not counted as presses.
    if (watched == this) {
        if (event->type() == QEvent::Resize) m_child->resize(size());
        return QWidget::eventFilter(watched, event);
    }
    // Observes presses without consuming them.
    switch (event->type()) {
        // Widgets added later must be watched as well, or presses on them would go unnoticed.
        case QEvent::ChildAdded: watch(static_cast<QChildEvent*>(event)->child()); break;
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press of a double click; without it that press
        // would have a release but no shrink.
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (firstSight(watched, event)) press();
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            if (firstSight(watched, event)) letGo();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void KeltoPressScale::setScaleValue(double x) {
    m_x = x;
    KeltoMotionEffect* effect = KeltoMotionEffect::on(m_child);
    // Starts from the current look so that opacity and offset stay as they are while the scale
    // changes.
    KeltoMotionEffect::Look look = effect->look();
    look.scale = x;
    look.origin = {m_child->width() / 2.0, m_child->height() / 2.0};
    effect->setLook(look);
}

void KeltoPressScale::press() {
    if (desktopappearance::reduceMotion()) return;
    const double depth = pressDepth(QSizeF(size()));
    Clock& clock = Clock::current();
    // A shrink already in flight counts as cancelled: its waiting release
    // finds another press pending and drops itself.
    m_springing = false;
    // The serial is raised before use, so a press is numbered from 1 and 0 can mean that no shrink
    // is running.
    m_pendingPress = ++m_pressSerial;
    // Starts from the scale shown now, so a press during the spring does not jump: at 0.99 with a
    // depth of 0.04 it shrinks from 0.99 to 0.96.
    m_shrinkFrom = m_x;
    m_shrinkTo = 1 - depth;
    m_shrinkStart = clock.monotonicMicros();
    m_v = 0;
    // If press 1 was released mid-shrink and press 2 follows, the wait for 1 is dropped here; the
    // child then stays down until press 2 is let go.
    if (m_releaseWaitsFor != 0 && m_releaseWaitsFor != m_pendingPress) m_releaseWaitsFor = 0;
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
}

void KeltoPressScale::letGo() {
    if (desktopappearance::reduceMotion()) return;
    if (m_pendingPress != 0) {
        // A release during the shrink is put off until the shrink ends, so a quick tap still shows
        // its full depth.
        m_releaseWaitsFor = m_pendingPress;
        return;
    }
    springBack();
}

void KeltoPressScale::springBack() {
    if (m_pendingPress != 0) return;
    Clock& clock = Clock::current();
    m_springing = true;
    // Position and speed are both taken over, so a release that comes while the spring is moving
    // continues the motion smoothly.
    m_springX0 = m_x;
    m_springV0 = m_v;
    m_springStart = clock.monotonicMicros();
    m_ticks = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
}

// Serves both phases, and a pending shrink goes first. Halfway through the eased curve, a shrink
// from 1 to 0.96 stands at 0.98.
void KeltoPressScale::onTick(qint64 now) {
    if (m_pendingPress != 0) {
        const double q = qMin(1.0, (now - m_shrinkStart) / (kPressShrinkMs * 1000.0));
        setScaleValue(m_shrinkFrom + (m_shrinkTo - m_shrinkFrom) * kEaseOut.transform(q));
        if (q < 1) return;
        const quint64 done = m_pendingPress;
        // Cleared first because springBack returns while a press is pending. The ticks are
        // cancelled before it too, since it stores new ones in the same handle that a later cancel
        // would stop.
        m_pendingPress = 0;
        m_ticks.cancel();
        if (m_releaseWaitsFor == done) {
            m_releaseWaitsFor = 0;
            springBack();
        }
        return;
    }
    if (!m_springing) return;
    const ReleaseSpring spring(m_springX0, m_springV0);
    // The spring counts in seconds: 250000 micros become 0.25.
    const SpringState state = spring.at((now - m_springStart) / 1e6);
    m_v = state.v;
    if (ReleaseSpring::isDone(state)) {
        m_springing = false;
        m_v = 0;
        m_ticks.cancel();
        // Sets exactly 1, dropping the small remainder at which the spring counts as done.
        setScaleValue(1.0);
        return;
    }
    setScaleValue(state.x);
}

// --- overflow slot ---

KeltoOverflowSlot::KeltoOverflowSlot(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    // Presses go to the child where it is drawn, or to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The child is not adopted yet: adopt() asks for childGeometry(), whose override is not
    // reachable until the derived constructor runs.
    m_lastChildHint = child->sizeHint();
}

KeltoOverflowSlot::~KeltoOverflowSlot() {
    // A child placed beside the slot belongs to the slot's parent in Qt's tree, so it has to be
    // deleted by hand; one inside the slot goes with it.
    if (m_child && m_child->parent() != this) delete m_child.data();
}

// A hint of 80 x 20 with a minimum width of 100 gives 100 x 20; the maximum is applied last and
// wins over the minimum.
QSize KeltoOverflowSlot::childSize() const {
    if (!m_child) return {};
    return m_child->sizeHint().expandedTo(m_child->minimumSize()).boundedTo(m_child->maximumSize());
}

void KeltoOverflowSlot::adopt() {
    if (!m_child) return;
    QWidget* home = parentWidget() ? parentWidget() : this;
    if (m_child->parentWidget() != home) {
        // setParent hides the child and puts it on top of its new siblings, so stacking and
        // visibility are both set again below.
        m_child->setParent(home);
        if (home != this) {
            // Directly above the slot among its siblings.
            m_child->stackUnder(this);
            // The call before puts the child just beneath the slot; this one swaps the two.
            stackUnder(m_child);
        }
        // Shown with the slot from here on (see event()).
        m_child->setVisible(home == this || isVisible());
    }
    // When the slot changes parent, the filter has to move along, or hint changes would be missed.
    if (m_watchedParent != parentWidget()) {
        if (m_watchedParent) m_watchedParent->removeEventFilter(this);
        m_watchedParent = parentWidget();
        // The child's own size changes are announced to its parent.
        if (m_watchedParent) m_watchedParent->installEventFilter(this);
    }
    follow();
}

void KeltoOverflowSlot::follow() {
    if (!m_child) return;
    QRect g = childGeometry();
    // childGeometry() is relative to the slot, while a sibling needs parent coordinates: a slot at
    // (40, 10) and a child at (-5, 0) give (35, 10).
    if (m_child->parentWidget() != this) g.translate(pos());
    m_child->setGeometry(g);
}

bool KeltoOverflowSlot::event(QEvent* event) {
    // Qt does not move, show or hide a sibling along with the slot, so the cases below do it.
    const bool beside = m_child && m_child->parentWidget() != this;
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: follow(); break;
        case QEvent::Show:
            follow();
            if (beside) m_child->show();
            break;
        case QEvent::Hide:
            if (beside) m_child->hide();
            break;
        case QEvent::ParentChange: adopt(); break;
        default: break;
    }
    return QWidget::event(event);
}

bool KeltoOverflowSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedParent && event->type() == QEvent::LayoutRequest && m_child) {
        const QSize hint = m_child->sizeHint();
        // updateGeometry() causes another layout request on the same parent; comparing hints stops
        // that from going round for ever.
        if (hint != m_lastChildHint) {
            m_lastChildHint = hint;
            updateGeometry();
            follow();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- paint offset ---

KeltoPaintOffset::KeltoPaintOffset(QWidget* child, QWidget* parent) : KeltoOverflowSlot(child, parent) { adopt(); }

void KeltoPaintOffset::setOffset(QPointF offset) {
    if (offset == m_offset) return;
    m_offset = offset;
    if (!child()) return;
    follow();
    // The fraction a widget's whole-pixel place cannot take.
    const QPointF whole(std::round(offset.x()), std::round(offset.y()));
    // An offset of 12.7 moves the child by 13 whole pixels and draws it 0.3 back. The rounding
    // must match childGeometry(), or the two parts would not add up to the offset.
    KeltoMotionEffect::on(child())->setOffset(offset - whole);
}

QRect KeltoPaintOffset::childGeometry() const {
    const QPoint whole(int(std::round(m_offset.x())), int(std::round(m_offset.y())));
    return QRect(whole, size());
}

QSize KeltoPaintOffset::sizeHint() const { return child() ? child()->sizeHint() : QSize(); }
QSize KeltoPaintOffset::minimumSizeHint() const { return child() ? child()->minimumSizeHint() : QSize(); }

// --- roll slot ---

KeltoRollSlot::KeltoRollSlot(QWidget* child, bool leaving, double alignmentX, QWidget* parent)
    : KeltoOverflowSlot(child, parent), m_leaving(leaving), m_alignmentX(alignmentX) {
    // Layouts then give the slot exactly its hint, which is how the slot's width takes effect.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because it reads m_leaving and m_alignmentX through childGeometry().
    adopt();
}

void KeltoRollSlot::setLeaving(bool leaving) {
    if (leaving == m_leaving) return;
    m_leaving = leaving;
    updateGeometry();
    // The slot's size may stay the same, in which case no resize event would move the child.
    follow();
}

void KeltoRollSlot::setAlignmentX(double x) {
    if (x == m_alignmentX) return;
    m_alignmentX = x;
    updateGeometry();
    follow();
}

QSize KeltoRollSlot::sizeHint() const {
    if (!child()) return {0, 0};
    // Asked with practically no upper limit, so the answer is the slot's natural size; fractions
    // are rounded up so that nothing is cut.
    const QSizeF slot = rollSlotLayout(m_leaving, m_alignmentX, QSizeF(childSize()), {0, 0}, {1e9, 1e9}).slotSize;
    return {int(std::ceil(slot.width())), int(std::ceil(slot.height()))};
}

QSize KeltoRollSlot::minimumSizeHint() const { return sizeHint(); }

QRect KeltoRollSlot::childGeometry() const {
    const QSizeF own = childSize();
    // The real size is given as both minimum and maximum, which ties the layout to it. The child
    // keeps its own size and may hang over the slot.
    const QPointF at = rollSlotLayout(m_leaving, m_alignmentX, own, QSizeF(size()), QSizeF(size())).childOffset;
    return QRect(QPoint(int(std::round(at.x())), int(std::round(at.y()))), own.toSize());
}

// --- sidebar switcher ---

KeltoSidebarSwitcher::KeltoSidebarSwitcher(QWidget* parent) : QWidget(parent) {}

KeltoSidebarSwitcher::~KeltoSidebarSwitcher() { m_ticks.cancel(); }

// The newest entry is at the back and is the current one; those before it are on their way out.
QString KeltoSidebarSwitcher::currentKey() const { return m_entries.empty() ? QString() : m_entries.back().key; }

QWidget* KeltoSidebarSwitcher::currentChild() const {
    return m_entries.empty() ? nullptr : m_entries.back().child.data();
}

double KeltoSidebarSwitcher::offsetOf(const QWidget* child) const {
    for (const Entry& entry : m_entries)
        if (entry.child == child) return entry.holder->offset().x();
    return 0;
}

// Takes over `child`, which is later deleted with its clip or when replaced. Another key starts a
// new entry even if an older one with that key is still leaving: going A, B, A quickly can have
// two entries for A.
void KeltoSidebarSwitcher::setChild(const QString& key, QWidget* child) {
    if (!m_entries.empty() && m_entries.back().key == key) {
        Entry& current = m_entries.back();
        if (current.child == child) return;
        // The same key: the new child takes the old one's place as it is.
        QWidget* old = current.child;
        const QPointF offset = current.holder->offset();
        // The clip and the entry's value, start and time are kept, so a slide under way continues
        // with the new child.
        current.holder->deleteLater();
        if (old) old->deleteLater();
        current.child = child;
        current.holder = new KeltoPaintOffset(child, current.clip);
        current.holder->setGeometry(current.clip->rect());
        current.holder->setOffset(offset);
        current.holder->show();
        return;
    }
    const bool reduce = desktopappearance::reduceMotion();
    const qint64 now = Clock::current().monotonicMicros();
    // The children on screen leave from where they are.
    for (size_t i = m_entries.size(); i-- > 0;) {
        // The loop counts down because drop() erases the entry at `i`, which leaves the lower
        // indexes valid.
        if (reduce) {
            drop(i);
            continue;
        }
        Entry& leaving = m_entries[i];
        // An entry already leaving keeps its start, or each further switch would delay it. One
        // that had come in to 0.4 leaves from 0.4 and needs 128 of the 320 ms.
        if (leaving.incoming) {
            leaving.incoming = false;
            leaving.from = leaving.value;
            leaving.startMicros = now;
        }
    }
    Entry entry;
    entry.key = key;
    // A clip of its own for each child: each slides within the switcher.
    entry.clip = new QWidget(this);
    entry.clip->setGeometry(rect());
    entry.holder = new KeltoPaintOffset(child, entry.clip);
    entry.holder->setGeometry(entry.clip->rect());
    entry.child = child;
    entry.incoming = true;
    // The first child, and any child under reduced motion, appears in place without a slide.
    entry.value = reduce || m_entries.empty() ? 1 : 0;
    entry.from = entry.value;
    entry.startMicros = now;
    entry.clip->show();
    entry.clip->raise();
    m_entries.push_back(entry);
    apply(m_entries.back());
    updateGeometry();
    const bool animating =
        std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.incoming ? e.value < 1 : true; });
    // One tick handle serves all entries, since each has its own start time; a running one is left
    // as it is.
    if (animating && !m_ticks.isActive()) m_ticks = Clock::current().frameTicks([this](qint64 t) { onTick(t); }, this);
}

void KeltoSidebarSwitcher::apply(Entry& entry) {
    if (entry.holder) KeltoMotion::applySidebarSwitch(entry.holder, entry.value, entry.incoming);
}

void KeltoSidebarSwitcher::drop(size_t index) {
    Entry& entry = m_entries[index];
    if (entry.clip) {
        entry.clip->hide();
        // The holder and the child are both children of the clip, so they are deleted with it.
        entry.clip->deleteLater();
    }
    m_entries.erase(m_entries.begin() + qsizetype(index));
}

void KeltoSidebarSwitcher::onTick(qint64 now) {
    bool running = false;
    for (size_t i = m_entries.size(); i-- > 0;) {
        Entry& entry = m_entries[i];
        // Linear both ways: the whole run takes 320 ms, a part of it its share.
        const double run = (now - entry.startMicros) / (kDurationMs * 1000.0);
        if (entry.incoming) {
            // After 80 ms an entry coming in from 0 is at 0.25, and one leaving from 0.4 is at
            // 0.15.
            entry.value = std::min(1.0, entry.from + run);
        } else {
            entry.value = std::max(0.0, entry.from - run);
            if (entry.value <= 0) {
                drop(i);
                // `entry` refers to an erased element now and must not be used further in this
                // pass.
                continue;
            }
        }
        apply(entry);
        running = running || (entry.incoming ? entry.value < 1 : true);
    }
    if (!running) m_ticks.cancel();
}

void KeltoSidebarSwitcher::resizeEvent(QResizeEvent*) {
    for (Entry& entry : m_entries) {
        if (!entry.clip) continue;
        entry.clip->setGeometry(rect());
        // The holder's resize event then makes its child follow.
        entry.holder->setGeometry(entry.clip->rect());
    }
}

QSize KeltoSidebarSwitcher::sizeHint() const {
    const QWidget* child = currentChild();
    // Leaving children do not count towards the size; setChild announces the new hint when the
    // current child changes by key.
    return child ? child->sizeHint() : QSize();
}

QSize KeltoSidebarSwitcher::minimumSizeHint() const {
    const QWidget* child = currentChild();
    return child ? child->minimumSizeHint() : QSize();
}

}  // namespace kelto
