/*
 * Shows one usage window as a line of text painted by the row itself, above a UsageBar that is a
 * child widget. Painting derives its texts and colours from m_window each time, while the bar
 * keeps the segments it was last handed, at construction and at each resize. The danger state
 * picks the colour of both the bar and the percentage, so the two agree when they are refreshed
 * together.
 */
#include "app/ui/views/plan_usage_window_row.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/ui/context_usage_figures.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/usage_bar.h"

namespace kelto {

namespace {

const KeltoTextStyle kLabelStyle{13, 500, 1.35};
const KeltoTextStyle kResetStyle{12, 400, 1.35};
const KeltoTextStyle kPercentStyle{13, 600, 1.35};

double lineOf(const KeltoTextStyle& style) { return KeltoTextBlock::lineHeight(style); }

}  // namespace

PlanUsageWindowRow::PlanUsageWindowRow(PlanUsageWindow window, QWidget* parent)
    : QWidget(parent), m_window(std::move(window)) {
    setObjectName(QStringLiteral("plan-usage-window"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_bar = new UsageBar({}, &KeltoColors::divider, this);
    m_bar->setSegments(barSegments());
    // The height is fixed once, here, from fonts and constants only, so it does not depend on the
    // window's values.
    setFixedHeight(sizeHint().height());
}

bool PlanUsageWindowRow::isDanger() const { return usageIsDanger(m_window.progress()); }

QList<UsageSegment> PlanUsageWindowRow::barSegments() const {
    return {UsageSegment{m_window.progress(), isDanger() ? KeltoColors::danger() : KeltoColors::skyDeep()}};
}

QString PlanUsageWindowRow::resetText() const { return planUsageResetText(m_window); }

QString PlanUsageWindowRow::percentText() const {
    return QString::number(qRound(m_window.progress() * 100)) + QLatin1Char('%');
}

QColor PlanUsageWindowRow::percentColor() const { return isDanger() ? KeltoColors::danger() : KeltoColors::ink(); }

QSize PlanUsageWindowRow::sizeHint() const {
    const double line = std::max(lineOf(kLabelStyle), lineOf(kPercentStyle));
    // The line is rounded up so the text never reaches into the 7 px gap above the bar: a line of
    // 17.55 px takes 18.
    return QSize(240, int(std::ceil(line)) + 7 + UsageBar::kHeight);
}

void PlanUsageWindowRow::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, height() - UsageBar::kHeight, width(), UsageBar::kHeight);
    // The bar's colour follows the palette of the moment the row is laid out.
    m_bar->setSegments(barSegments());
}

void PlanUsageWindowRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = std::max(lineOf(kLabelStyle), lineOf(kPercentStyle));
    // The label gets at most half the row, 120 px of 240, so a long one can't push out the
    // percentage.
    const double labelWidth = std::min(KeltoTextBlock::naturalWidth(m_window.label, kLabelStyle), width() * 0.5);
    const double percentWidth = KeltoTextBlock::naturalWidth(percentText(), kPercentStyle);
    KeltoTextBlock::paint(painter, QRectF(0, 0, labelWidth + 1, line), m_window.label, kLabelStyle, KeltoColors::ink());
    KeltoTextBlock::paint(painter, QRectF(width() - percentWidth - 1, 0, percentWidth + 1, line), percentText(),
                          kPercentStyle, percentColor());
    // The reset time, right-aligned in what is left between, with an ellipsis.
    const double left = labelWidth + 10;
    // With a row 240 px wide, a label of 60 and a percentage of 30, the reset text runs from 70 to
    // 200. If nothing is left between them, it is dropped.
    const double right = width() - percentWidth - 10;
    if (right > left && !resetText().isEmpty()) {
        const QFont font = KeltoTextBlock::fontOf(kResetStyle);
        const QString shown = QFontMetricsF(font).elidedText(resetText(), Qt::ElideRight, right - left);
        // Centres the smaller line within the taller one, then drops it by 1 px.
        KeltoTextBlock::paint(painter, QRectF(left, (line - lineOf(kResetStyle)) / 2 + 1, right - left, line), shown,
                              kResetStyle, KeltoColors::inkDim(), Qt::AlignRight);
    }
}

}  // namespace kelto
