/*
 * Keeps one flag, parallel or serial, and derives the rest from it: word(), tooltip() and icon()
 * read it whenever they are called, so painting and sizing follow it. setMode() is the one place
 * that changes it after construction, and it pushes the new accessible name, tooltip, size and
 * repaint.
 */
#include "app/conversation/views/execution_mode_badge.h"

#include <QPainter>

#include <cmath>

#include "app/conversation/views/execution_process_style.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

using namespace executionstyle;

ExecutionModeBadge::ExecutionModeBadge(const QString& mode, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_parallel = !(mode == QLatin1String("parallel"));  // so the first setMode applies
    setMode(mode);
}

// Only the exact string "parallel" selects parallel; any other mode, an empty one included, counts
// as serial.
void ExecutionModeBadge::setMode(const QString& mode) {
    const bool parallel = mode == QLatin1String("parallel");
    if (parallel == m_parallel && !accessibleName().isEmpty()) return;
    m_parallel = parallel;
    // word() reads m_parallel, so the flag has to be assigned before this.
    setAccessibleName(word() + (S::isEn() ? QStringLiteral(" execution") : QString::fromUtf8("执行")));
    KeltoTooltip::attach(this, tooltip());
    updateGeometry();
    update();
}

QString ExecutionModeBadge::word() const {
    if (S::isEn()) return m_parallel ? QStringLiteral("Parallel") : QStringLiteral("Serial");
    return QString::fromUtf8(m_parallel ? "并行" : "串行");
}

QString ExecutionModeBadge::tooltip() const {
    if (S::isEn()) return m_parallel ? QStringLiteral("Running concurrently") : QStringLiteral("Running sequentially");
    return QString::fromUtf8(m_parallel ? "独立操作同时执行" : "按顺序执行");
}

IconGlyph ExecutionModeBadge::icon() const { return IconGlyph::lucide(m_parallel ? 0xE28D : 0xE1D1); }

QSize ExecutionModeBadge::sizeHint() const {
    const double w = kIconSize + kGap + KeltoTextBlock::naturalWidth(word(), kMeta);
    return {int(std::ceil(w)), int(kMetaLine)};
}

void ExecutionModeBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double top = (height() - kIconSize) / 2;
    KeltoIcon::paintGlyph(p, QRectF(0, top, kIconSize, kIconSize), icon(), kIconSize, KeltoColors::inkDim());
    KeltoTextBlock::paint(p, QRectF(kIconSize + kGap, (height() - kMetaLine) / 2, width(), kMetaLine), word(), kMeta,
                          KeltoColors::inkDim());
}

}  // namespace kelto
