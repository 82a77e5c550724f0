/*
 * Turns one set of usage inputs into a column of child widgets. rebuild() computes the figures
 * first, drops the old children and adds new ones; the constructor, setInputs() and the appearance
 * change event all go through it. The headline reads its texts back from the summary when it
 * paints, while the bar, legend and detail line are given theirs when built. Height depends on
 * width, since the legend wraps, and is answered by the layout.
 */
#include "app/ui/views/context_usage_summary.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/usage_figures.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/plan_usage_window_row.h"
#include "app/ui/views/usage_bar.h"

namespace kelto {

namespace {

// The Chinese text comes first. The language is read at the call, so a text fetched while painting
// follows a language change at the next repaint.
QString en(const char* zh, const char* english) {
    return S::isEn() ? QString::fromUtf8(english) : QString::fromUtf8(zh);
}

// The headline: title on the left, the figure and the percent on the right,
// all on one baseline.
class HeadlineRow final : public QWidget {
public:
    HeadlineRow(const ContextUsageSummary* summary, QWidget* parent) : QWidget(parent), m_summary(summary) {
        setObjectName(QStringLiteral("context-usage-headline"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // 13 × 1.35 is 17.55, rounded up to 18 px so that the line is not cut.
        setFixedHeight(int(std::ceil(13 * 1.35)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont title = KeltoFonts::text(13, 500);
        const QFont value = KeltoFonts::text(13, 600);
        const QFont percent = KeltoFonts::text(12, 400);
        const QFontMetricsF big(value);
        // The figure's line is centred in the row and its ascent sets the baseline for all three
        // texts, so the smaller percent lines up with it instead of being centred by itself.
        const double baseline = (height() - big.height()) / 2 + big.ascent();
        painter.setFont(title);
        painter.setPen(KeltoColors::ink());
        painter.drawText(QPointF(0, baseline), en("上下文窗口", "Context window"));
        // Laid out from the right edge leftwards. In a row 280 wide with a percent 30 wide, the
        // percent starts at 250 and the figure ends at 244; without a percent the figure ends at
        // 280.
        double right = width();
        const QString percentText = m_summary->percentText();
        if (!percentText.isEmpty()) {
            right -= QFontMetricsF(percent).horizontalAdvance(percentText);
            painter.setFont(percent);
            painter.setPen(m_summary->percentColor());
            painter.drawText(QPointF(right, baseline), percentText);
            right -= 6;
        }
        const QString valueText = m_summary->valueText();
        right -= big.horizontalAdvance(valueText);
        painter.setFont(value);
        painter.setPen(KeltoColors::ink());
        painter.drawText(QPointF(right, baseline), valueText);
    }

private:
    const ContextUsageSummary* m_summary;
};

// The legend: one square and text per layer, wrapped 10 apart, lines 4 apart.
class Legend final : public QWidget {
public:
    Legend(QList<ContextUsageLayer> layers, QWidget* parent) : QWidget(parent), m_layers(std::move(layers)) {
        setObjectName(QStringLiteral("context-usage-legend"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    static QString textOf(const ContextUsageLayer& layer) {
        return contextUsageLayerLabel(layer.key) + QLatin1Char(' ') + formatTokenWindow(layer.tokens);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Lines are 16.2 px high with 4 px between them: one line gives 17 after rounding up, two
        // give 36.4 and so 37.
        const int lines = int(place(width).lines);
        return int(std::ceil(lines * kLine + (lines - 1) * 4.0));
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Placed by the same function that heightForWidth() counts lines with, so the painted
        // wrapping fits the height that was asked for.
        const Placement placed = place(width());
        for (qsizetype i = 0; i < m_layers.size(); ++i) {
            const QPointF at = placed.origins.at(i);
            KeltoBoxPainter::paint(painter, KeltoBox{QRectF(at.x(), at.y() + (kLine - 7) / 2, 7, 7), 2,
                                                     contextUsageLayerColor(m_layers[i].key)});
            // The 12 px before the text are the ones itemWidth() counts for the square and its
            // gap; the one pixel added is slack over the measured width.
            KeltoTextBlock::paint(painter, QRectF(at.x() + 12, at.y(), itemWidth(i) - 12 + 1, kLine),
                                  textOf(m_layers[i]), kStyle, KeltoColors::inkMuted());
        }
    }

private:
    static constexpr double kLine = 12 * 1.35;
    inline static const KeltoTextStyle kStyle{12, 400, 1.35};

    struct Placement {
        QList<QPointF> origins;
        // Starts at one, so an empty list still measures one line and never a negative gap.
        qsizetype lines = 1;
    };

    double itemWidth(qsizetype i) const { return 12 + KeltoTextBlock::naturalWidth(textOf(m_layers[i]), kStyle); }

    Placement place(double width) const {
        Placement out;
        double x = 0;
        double y = 0;
        for (qsizetype i = 0; i < m_layers.size(); ++i) {
            const double w = itemWidth(i);
            // An item that would cross the width starts a new line, unless it is already the first
            // on its line: one wider than the row then overflows instead of leaving an empty line
            // above. At width 200, items of 90, 95 and 60 go to x 0, x 100 (ending at 195) and, as
            // 205 + 60 is too far, to x 0 at y 20.2.
            if (x > 0 && x + w > width) {
                x = 0;
                y += kLine + 4;
                ++out.lines;
            }
            out.origins.append(QPointF(x, y));
            x += w + 10;
        }
        return out;
    }

    QList<ContextUsageLayer> m_layers;
};

class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::hairline()); }
};

}  // namespace

ContextUsageSummary::ContextUsageSummary(ContextUsageInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("context-usage-summary"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Must be installed before rebuild(), which casts layout() to this type. Its spacing is zero
    // because rebuild() adds every gap itself.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rebuild();
}

// Rebuilds even when the inputs are equal. Pointers taken earlier from bar() or planRows() refer
// to widgets on their way out, so fetch them again afterwards.
void ContextUsageSummary::setInputs(ContextUsageInputs inputs) {
    m_inputs = std::move(inputs);
    rebuild();
}

QString ContextUsageSummary::valueText() const {
    if (!m_figures.hasUsage) return en("暂无用量", "No usage yet");
    return formatTokenWindow(m_inputs.used) + QStringLiteral(" / ") + formatTokenWindow(m_inputs.window);
}

QString ContextUsageSummary::percentText() const {
    return m_figures.hasUsage ? contextPercentLabel(m_figures.progress) : QString();
}

QColor ContextUsageSummary::percentColor() const {
    return m_figures.danger ? KeltoColors::danger() : KeltoColors::inkDim();
}

QStringList ContextUsageSummary::legendTexts() const {
    QStringList out;
    if (!m_figures.hasUsage) return out;
    // Uses the text function the legend paints with, so both give the same strings.
    for (const ContextUsageLayer& layer : m_figures.layers) out << Legend::textOf(layer);
    return out;
}

QString ContextUsageSummary::detailText() const {
    return m_figures.hasUsage ? contextUsageDetailLine(m_inputs.used, m_inputs.window, m_inputs.source) : QString();
}

void ContextUsageSummary::rebuild() {
    // Has to come first: the headline, detailText() and the conditions below all read m_figures.
    m_figures = ContextUsageFigures::compute(m_inputs.progress, m_inputs.used, m_inputs.window, m_inputs.layers);
    auto* column = static_cast<QVBoxLayout*>(layout());
    // takeAt() hands over the layout item, which is deleted here, but not its widget. That is left
    // to deleteLater(), so it stays alive until the event loop gets to it and a rebuild in the
    // middle of an event does not destroy a widget still in use.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The rows these pointed to were just scheduled for deletion.
    m_planRows.clear();

    column->addWidget(new HeadlineRow(this, this));
    if (!m_figures.hasUsage) {
        column->addSpacing(6);
        auto* hint = new KeltoTextBlock(en("对话开始后，这里会显示它占用了多少。",
                                           "Shows how much of the window this conversation uses, once it has started."),
                                        KeltoTextStyle{12, 400, 1.45}, &KeltoColors::inkDim, this);
        hint->setObjectName(QStringLiteral("context-usage-hint"));
        column->addWidget(hint);
    }
    column->addSpacing(6);
    // Added with or without usage, so bar() is not null once the constructor has run.
    m_bar = new UsageBar(m_figures.segments, &KeltoColors::divider, this);
    m_bar->setObjectName(QStringLiteral("context-usage-bar"));
    column->addWidget(m_bar);
    if (m_figures.hasUsage && !m_figures.layers.isEmpty()) {
        column->addSpacing(9);
        column->addWidget(new Legend(m_figures.layers, this));
    }
    if (m_figures.hasUsage) {
        column->addSpacing(8);
        auto* detail = new KeltoTextBlock(detailText(), KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkDim, this);
        detail->setObjectName(QStringLiteral("context-usage-detail"));
        column->addWidget(detail);
    }
    // Does not depend on hasUsage: a conversation that has not started still shows the plan's
    // windows.
    if (m_inputs.plan) {
        column->addSpacing(8);
        column->addWidget(new Hairline(this));
        column->addSpacing(14);
        auto* heading = new KeltoTextBlock(
            (S::isEn() ? QStringLiteral("Plan usage · ") : QStringLiteral("套餐已用 · ")) + m_inputs.plan->planLabel(),
            KeltoTextStyle{12, 600, 1.35}, &KeltoColors::inkDim, this);
        heading->setObjectName(QStringLiteral("plan-usage-heading"));
        column->addWidget(heading);
        column->addSpacing(12);
        bool first = true;
        for (const PlanUsageWindow& window : m_inputs.plan->windows()) {
            // The gap goes before every row but the first, which already has the 12 px below the
            // heading.
            if (!first) column->addSpacing(10);
            first = false;
            auto* row = new PlanUsageWindowRow(window, this);
            m_planRows.append(row);
            column->addWidget(row);
        }
    }
    // The new children may need another height at the same width, so the enclosing layout has to
    // ask again.
    updateGeometry();
    update();
}

// The layout adds up the gaps and the children's heights at this width, including the wrapped
// legend's.
int ContextUsageSummary::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize ContextUsageSummary::sizeHint() const { return QSize(280, heightForWidth(280)); }

bool ContextUsageSummary::event(QEvent* event) {
    // Segment colours come from the palette: build again when it changes.
    if (event->type() == KeltoAppearanceScope::changeEventType()) rebuild();
    return QWidget::event(event);
}

}  // namespace kelto
