/*
 * Builds its rows from a JSON array of steps and, once all are completed, puts a summary line with
 * a toggle above them or in their place. setSteps and setExpanded store their value and call
 * rebuild, which discards the widgets and makes them again from m_steps and m_expanded. m_expanded
 * shows only while every step is completed, and it is kept when new steps arrive.
 */
#include "app/conversation/views/inline_task_plan_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/views/plan_dot_matrix_glyph.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

constexpr char32_t kCheck = 0xE06C;
constexpr char32_t kWarning = 0xE193;

// A pending step: an empty ring.
class PendingRing final : public QWidget {
public:
    PendingRing() { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, KeltoBox{QRectF(2.5, 2.5, 10, 10), 5, Qt::transparent, KeltoColors::inkDim(), 1.2});
    }
};

// Any status not named here gets the same ring as a pending step. The mark is returned without a
// parent; adding it to the row's layout gives it one, so the caller must do that.
QWidget* markFor(const QString& status) {
    if (status == QLatin1String("in_progress")) return new PlanDotMatrixGlyph;
    if (status == QLatin1String("failed")) {
        auto* badge = new KeltoTextBlock(QStringLiteral("!"), KeltoTextStyle{11, 700, 1.35},
                                         [] { return QColor(0xC0, 0x40, 0x2C); });
        // As wide as PendingRing, so the titles of failed and pending steps start at the same x.
        badge->setFixedWidth(15);
        return badge;
    }
    char32_t glyph = kCheck;
    std::function<QColor()> color = &KeltoColors::inkMuted;
    if (status == QLatin1String("completed")) {
        glyph = kCheck;
        color = &KeltoColors::inkMuted;
    } else if (status == QLatin1String("blocked") || status == QLatin1String("paused")) {
        glyph = kWarning;
        color = [] { return QColor(0x94, 0x6A, 0x14); };
    } else {
        return new PendingRing;
    }
    return new KeltoGlyphBox(IconGlyph::lucide(glyph), 13, 15, color);
}

}  // namespace

InlineTaskPlanCard::InlineTaskPlanCard(Json steps, QWidget* parent) : QWidget(parent), m_steps(std::move(steps)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    rebuild();
}

void InlineTaskPlanCard::setSteps(Json steps) {
    if (steps == m_steps) return;
    m_steps = std::move(steps);
    rebuild();
}

bool InlineTaskPlanCard::allCompleted() const {
    // An empty plan, or a value that is no array, does not count as completed; otherwise the card
    // would announce that all 0 steps are done. A step without a status reads as pending and keeps
    // the plan open.
    if (!m_steps.is_array() || m_steps.empty()) return false;
    for (const auto& step : m_steps)
        if (jsonread::string(step, "status", QStringLiteral("pending")) != QLatin1String("completed")) return false;
    return true;
}

QString InlineTaskPlanCard::summaryText() const {
    const auto count = qsizetype(m_steps.is_array() ? m_steps.size() : 0);
    return S::isEn() ? QStringLiteral("Completed all %1 steps").arg(count)
                     : QString::fromUtf8("已完成全部 %1 项步骤").arg(count);
}

void InlineTaskPlanCard::setExpanded(bool expanded) {
    m_expanded = expanded;
    rebuild();
}

void InlineTaskPlanCard::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // takeAt hands over the item but not its widget, so both need freeing. The widget waits
        // for deleteLater because rebuild can run from the toggle's own tap, and deleting the
        // toggle at once would destroy it while its handler is still on the stack.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Each rebuild replaces the toggle or leaves none, so a pointer from toggle() must not be kept
    // across one.
    m_toggle = nullptr;
    const bool folded = allCompleted() && !m_expanded;
    if (allCompleted()) {
        auto* head = new QWidget(this);
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new KeltoTextBlock(summaryText(), KeltoTextStyle{12, 500, 1.35}, &KeltoColors::inkMuted));
        row->addStretch(1);
        const QString label = m_expanded ? (S::isEn() ? QStringLiteral("Collapse ▴") : QString::fromUtf8("收起清单 ▴"))
                                         : (S::isEn() ? QStringLiteral("Expand") : QString::fromUtf8("展开"));
        m_toggle = new KeltoTextAction(label, [this] { setExpanded(!m_expanded); });
        row->addWidget(m_toggle);
        column->addWidget(head);
    }
    // With 3 of 3 steps completed, only the head stands until a tap sets m_expanded; then the 3
    // rows follow it. An unfinished plan has rows and no head.
    if (folded || !m_steps.is_array()) return;
    for (const auto& step : m_steps) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("inline-plan-step-") + jsonread::textForm(step, "id"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const QString status = jsonread::string(step, "status", QStringLiteral("pending"));
        row->addWidget(markFor(status), 0, Qt::AlignTop);
        auto* title =
            new KeltoTextBlock(jsonread::string(step, "title"), KeltoTextStyle{13, 400, 1.42},
                               status == QLatin1String("completed") ? &KeltoColors::inkMuted : &KeltoColors::ink);
        row->addWidget(title, 1);
        line->setAccessibleName(title->text());
        column->addWidget(line);
    }
}

}  // namespace kelto
