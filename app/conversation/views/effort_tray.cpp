/*
 * Lets the user pick a reasoning level and drives the motion of the rail that shows it. A pick
 * comes from the rail into select(), which slides the name, sets up a new easing and then tells
 * the owner through the callback. The tray counts its own seconds in m_time, which moves on only
 * in onTick() and so stands still while the clock is stopped. The rail is handed an amplitude and
 * a time through setMotion() at construction, after a pick and on each tick.
 */
#include "app/conversation/views/effort_tray.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include "app/conversation/composer_rules.h"
#include "app/conversation/effort_rail_rules.h"
#include "app/conversation/views/effort_rail.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {

QString pick(const char* zh, const char* en) { return QString::fromUtf8(S::isEn() ? en : zh); }

constexpr KeltoTextStyle kTitleStyle{13, 400, 1.3};

// Both colours are wrapped in std::function because two lambdas have different types and the
// conditional needs a common one. The colour is looked up at each call, not fixed when the label
// is made.
PillLabel nameLabel(AppReasoningLevel level) {
    const bool ultra = level == AppReasoningLevel::ultra;
    return {reasoninglevels::name(level),
            {13, 500, 1.3},
            ultra ? std::function<QColor()>([] { return KeltoColors::skyDeep(); })
                  : std::function<QColor()>([] { return KeltoColors::ink(); }),
            false};
}

// Equal levels would give -1, but select() returns before it gets here in that case.
int directionFor(AppReasoningLevel from, AppReasoningLevel to) { return int(to) > int(from) ? 1 : -1; }

}  // namespace

QString EffortTray::levelsTooltip(const QList<AppReasoningLevel>& levels) {
    QStringList lines;
    for (AppReasoningLevel level : levels)
        lines << reasoninglevels::name(level) + QStringLiteral("　") + reasoninglevels::description(level);
    return lines.join(QLatin1Char('\n'));
}

EffortTray::EffortTray(AppReasoningLevel level, QList<AppReasoningLevel> levels, OnSelect onSelect, QWidget* parent)
    : QWidget(parent),
      m_levels(levels),
      m_onSelect(std::move(onSelect)),
      m_level(level),
      m_from(reasoninglevels::amplitude(level)),
      m_to(m_from) {
    setObjectName(QStringLiteral("composer-effort-tray"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new KeltoTextBlock(pick("推理强度", "Effort"), kTitleStyle, [] { return KeltoColors::inkDim(); }));
    m_name = new SlidingPillContent(reasoninglevels::name(level), nameLabel(level), Qt::AlignLeft);
    // 13 px at a line height of 1.3 makes 16.9, rounded up to 17.
    m_name->setFixedHeight(int(std::ceil(13 * 1.3)));
    header->addWidget(m_name, 1);
    auto* info = new KeltoGlyphBox(IconGlyph::lucide(0xE082), 14, 16, [] { return KeltoColors::inkDim(); });
    info->setObjectName(QStringLiteral("composer-effort-info"));
    // The tooltip has to be made here, before levels is moved into the rail further down.
    KeltoTooltip::attach(info, levelsTooltip(levels));
    header->addWidget(info);
    column->addLayout(header);
    column->addSpacing(16);

    auto* ends = new QHBoxLayout;
    ends->addWidget(new KeltoTextBlock(pick("更快", "Faster"), kTitleStyle, [] { return KeltoColors::inkDim(); }));
    ends->addStretch(1);
    ends->addWidget(
        new KeltoTextBlock(pick("更周全", "More thorough"), kTitleStyle, [] { return KeltoColors::inkDim(); }));
    column->addLayout(ends);
    column->addSpacing(7 - EffortRail::kRingRoom);

    QPointer<EffortTray> self(this);
    m_rail = new EffortRail(level, std::move(levels), [self](AppReasoningLevel picked) {
        if (self) self->select(picked);
    });
    column->addWidget(m_rail);
    column->addSpacing(-EffortRail::kRingRoom);
    // The clock has not started yet, so the rail gets its resting amplitude here and does not wait
    // for a tick.
    m_rail->setMotion(amplitude(), m_time);
}

double EffortTray::amplitude() const {
    return efforttray::amplitude(m_from, m_to, m_time, m_changeTime, desktopappearance::reduceMotion());
}

// The clock is synchronised after the first frame, as the tray appears.
void EffortTray::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<EffortTray> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->synchronise();
        },
        Qt::QueuedConnection);
}

void EffortTray::select(AppReasoningLevel level) {
    if (level == m_level) return;
    const int direction = directionFor(m_level, level);
    // Read before m_to and m_changeTime are overwritten, since it is worked out from them. A pick
    // made in mid-ease thus starts from the value on screen: if the rail has got to 0.4 on its way
    // from 0.2 to 0.6, the new easing begins at 0.4.
    m_from = amplitude();
    m_to = reasoninglevels::amplitude(level);
    m_changeTime = m_time;
    m_level = level;
    m_name->setValue(reasoninglevels::name(level), nameLabel(level), direction);
    // Needs the new m_level and m_changeTime, which decide whether the clock should run.
    synchronise();
    m_rail->setMotion(amplitude(), m_time);
    if (m_onSelect) m_onSelect(level);
}

void EffortTray::synchronise() {
    const bool run = efforttray::clockShouldRun(m_level, m_time, m_changeTime);
    if (desktopappearance::reduceMotion() || !run) {
        m_clock.cancel();
        return;
    }
    // A running clock keeps its base and start, so its time goes on without a jump.
    if (m_clock.isActive()) return;
    Clock& clock = Clock::current();
    // Time resumes where it last stopped. With m_time at 2.5, a tick 16,000 microseconds after the
    // restart gives 2.516.
    m_base = m_time;
    m_startMicros = clock.monotonicMicros();
    m_clock = clock.frameTicks([this](qint64 now) { onTick(now); }, this);
}

void EffortTray::onTick(qint64 now) {
    m_time = m_base + (now - m_startMicros) / 1e6;
    m_rail->setMotion(amplitude(), m_time);
    // Checked after setMotion(), so the rail has the amplitude of this last tick before the clock
    // stops.
    if (m_level != AppReasoningLevel::ultra && m_time - m_changeTime > efforttray::kChangeSeconds) m_clock.cancel();
}

}  // namespace kelto
