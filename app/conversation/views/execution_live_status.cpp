/*
 * A pill-shaped button that names the latest active entry, shows its running time and calls the
 * jump function when clicked. setEntries() chooses that entry as m_current and keeps a one-second
 * timer only while there is one; refresh() then updates texts, visibility and input handling, and
 * place() positions the parts by hand, as there is no layout. Two states work side by side:
 * m_current below 0 means nothing to show, with an empty size and no painting, while m_showing
 * drives the fade and whether the pill reacts.
 */
#include "app/conversation/views/execution_live_status.h"

#include <QPainter>

#include <cmath>

#include "app/conversation/execution_labels.h"
#include "app/conversation/motion_duration.h"
#include "app/conversation/readable_trace_copy.h"
#include "app/conversation/views/execution_live_ring.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

using namespace executionstyle;

namespace {
constexpr int kPadLeft = 12, kPadRight = 10, kGap = 7;
constexpr double kJumpIcon = 14;
}  // namespace

ExecutionLiveStatus::ExecutionLiveStatus(QList<ExecutionEntry> entries, bool visible, std::function<void()> jump,
                                         QWidget* parent)
    : QAbstractButton(parent), m_showing(visible), m_jump(std::move(jump)) {
    setObjectName(QStringLiteral("execution-live-status"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(kMaxWidth);
    setCursor(Qt::PointingHandCursor);
    m_ring = new ExecutionLiveRing(this);
    m_label = new KeltoElidedText(
        QString(), textFont(), kTextLine / kText.pixelSize, [] { return KeltoColors::inkMuted(); }, this);
    m_clock = new KeltoElidedText(
        QString(), metaFont(), kMetaLine / kMeta.pixelSize, [] { return KeltoColors::inkDim(); }, this);
    m_jumpIcon = executionstyle::icon(
        IconGlyph::lucide(0xE042), kJumpIcon, [] { return KeltoColors::inkMuted(); }, this);
    // The parts let mouse events through, so a press anywhere on the pill reaches the button
    // itself.
    for (QWidget* part :
         {static_cast<QWidget*>(m_ring), static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_clock), m_jumpIcon})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Checked here as well because the mouse attribute set in refresh() doesn't stop a click
        // made from code.
        if (m_showing && m_jump) m_jump();
    });
    connect(&m_fade, &KeltoAnimationController::valueChanged, this, [this] { applyFade(); });
    // Set directly instead of animated, so the pill starts out fully shown or fully faded.
    m_fade.setValue(visible ? 1.0 : 0.0);
    setEntries(std::move(entries));
}

// Searches from the end, so the latest active entry wins: with entries 1 and 3 active out of five,
// m_current is 3. The index stays valid because the list is replaced only here, where it is looked
// up again.
void ExecutionLiveStatus::setEntries(QList<ExecutionEntry> entries) {
    m_entries = std::move(entries);
    m_current = -1;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].active()) {
            m_current = i;
            break;
        }
    }
    // A timer that already runs is kept. Restarting it on each update would push the next tick
    // back, and frequent updates could hold the clock still.
    if (m_current >= 0 && !m_timer.isActive())
        m_timer = Clock::current().repeating(
            1000, [this] { refresh(); }, this);
    else if (m_current < 0)
        m_timer.cancel();
    refresh();
}

void ExecutionLiveStatus::setShowing(bool visible) {
    if (visible == m_showing) return;
    m_showing = visible;
    const int ms = motionDurationFor(kFadeMs);
    // A duration of 0 means no animation, so the end value is set at once.
    if (ms == 0) {
        m_fade.setValue(visible ? 1.0 : 0.0);
    } else {
        m_fade.setDuration(ms);
        if (visible)
            m_fade.forward();
        else
            m_fade.reverse();
    }
    // Runs while the fade is still under way, so a pill that is going away stops taking clicks and
    // focus immediately.
    refresh();
}

void ExecutionLiveStatus::applyFade() { KeltoMotionEffect::on(this)->setOpacity(m_fade.value()); }

QString ExecutionLiveStatus::label() const { return m_label->text(); }
QString ExecutionLiveStatus::clock() const { return m_clock->text(); }

void ExecutionLiveStatus::refresh() {
    const bool empty = m_current < 0;
    setAttribute(Qt::WA_TransparentForMouseEvents, empty || !m_showing);
    setFocusPolicy(empty || !m_showing ? Qt::NoFocus : Qt::TabFocus);
    for (QWidget* part :
         {static_cast<QWidget*>(m_ring), static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_clock), m_jumpIcon})
        part->setVisible(!empty);
    const QString tip = S::isEn() ? QStringLiteral("Jump to latest") : QString::fromUtf8("回到最新消息");
    KeltoTooltip::attach(this, empty || !m_showing ? QString() : tip);
    if (empty) {
        m_label->setText(QString());
        m_clock->setText(QString());
        setAccessibleName(QString());
        // The size hint has just become 0 by 0, and the parent's layout has to be told to give the
        // room back.
        updateGeometry();
        update();
        return;
    }
    const ExecutionEntry& e = m_entries[m_current];
    // Both times are in milliseconds and the division drops the rest: 65400 ms gives 65 seconds.
    const qint64 seconds = (Clock::current().epochMillis() - e.at) / 1000;
    QString suffix;
    // Needs the exact status "running" besides the long wait; an entry that is active under
    // another status shows only its time.
    if (seconds >= kStillWaitingSeconds && e.status == QLatin1String("running"))
        suffix = S::isEn() ? QStringLiteral(" · Still waiting") : QString::fromUtf8(" · 仍在等待结果");
    m_label->setText(e.kind == QLatin1String("action") ? executionActiveLabel(e) : e.title);
    m_clock->setText(formatElapsedDuration(seconds) + suffix);
    setAccessibleName(m_label->text() + QLatin1Char(' ') + m_clock->text());
    // New texts have new widths even if the pill keeps its size and gets no resizeEvent(), so the
    // parts are placed again here.
    place();
    updateGeometry();
    update();
}

QSize ExecutionLiveStatus::sizeHint() const {
    if (m_current < 0) return {0, 0};
    // Adds up the same parts and gaps that place() lays out, so the two must change together. A
    // label of 100 and a clock of 40 give 12 + 14 + 7 + 100 + 7 + 40 + 7 + 14 + 10 = 211, before
    // the cap at kMaxWidth.
    const int w = kPadLeft + ExecutionLiveRing::kBox + kGap + m_label->sizeHint().width() + kGap +
                  m_clock->sizeHint().width() + kGap + int(kJumpIcon) + kPadRight;
    return {std::min(w, kMaxWidth), kMinHeight};
}

QSize ExecutionLiveStatus::minimumSizeHint() const { return m_current < 0 ? QSize(0, 0) : QSize(0, kMinHeight); }

void ExecutionLiveStatus::place() {
    const int h = height();
    int x = kPadLeft;
    m_ring->move(x, (h - ExecutionLiveRing::kBox) / 2);
    x += ExecutionLiveRing::kBox + kGap;
    const QSize clock = m_clock->sizeHint();
    // The clock and the jump icon keep their full width and the label takes what is left. At a
    // width of 211 with a clock of 40, right is 133 and x is 33, so the label may use 100; at 161
    // it gets 50.
    const int right = width() - kPadRight - int(kJumpIcon) - kGap - clock.width() - kGap;
    // The inner max keeps the upper bound from going negative on a very narrow pill, since
    // std::clamp requires low not to exceed high.
    const int labelWidth = std::clamp(m_label->sizeHint().width(), 0, std::max(0, right - x));
    m_label->setGeometry(x, (h - int(kTextLine)) / 2, labelWidth, int(kTextLine));
    x += labelWidth + kGap;
    m_clock->setGeometry(x, (h - int(kMetaLine)) / 2, clock.width(), int(kMetaLine));
    x += clock.width() + kGap;
    m_jumpIcon->move(x, int((h - kJumpIcon) / 2));
}

void ExecutionLiveStatus::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    place();
}

void ExecutionLiveStatus::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // The shadow needs a parent, which may be missing at construction, so it waits for a show
    // event that finds one. The flag keeps later shows from adding another.
    if (!m_shadowed && parentWidget()) {
        m_shadowed = true;
        KeltoDropShadow::under(this, [this] {
            // Evaluated through a function, so the shadow turns fully transparent without an
            // active entry and its radius follows the height.
            return ShadowSpec{colormath::withAlpha(KeltoColors::ink(), m_current < 0 ? 0.0 : 0.12), QPointF(0, 1), 3,
                              height() / 2.0};
        });
    }
}

void ExecutionLiveStatus::paintEvent(QPaintEvent*) {
    if (m_current < 0) return;
    QPainter p(this);
    // Half the height as radius makes both ends full half circles.
    const double radius = height() / 2.0;
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), radius, KeltoColors::paperSoft(),
                                                      colormath::withAlpha(KeltoColors::inkFaint(), 0.26)));
    if (isDown()) KeltoBoxPainter::paint(p, KeltoBox{QRectF(rect()), radius, KeltoColors::inkWellHover()});
}

}  // namespace kelto
