/*
 * Shows a reasoning entry through a replaceable row widget. The outer widget picks the text and
 * passes it on with the start time and progress state; the row comes from the registered factory,
 * or is a plain wrapped text when none is set. The plain row measures and paints with one shared
 * style, so its height fits what it draws.
 */
#include "app/conversation/views/thinking_process_text.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

// Built on first use, so a factory can be registered at any point of start-up; until then it is
// empty.
ReasoningRowFactory& factory() {
    static ReasoningRowFactory f;
    return f;
}

constexpr KeltoTextStyle kPlainStyle{12, 300, 1.3};

}  // namespace

ThinkingProcessText::ThinkingProcessText(const ProcessStreamEntry& entry, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory is read once here, so registering another one affects only widgets built later.
    m_row = factory() ? factory()(this) : new PlainReasoningRow(this);
    layout->addWidget(m_row->widget());
    setEntry(entry);
}

ThinkingProcessText::~ThinkingProcessText() = default;

QString ThinkingProcessText::reasoningTextFor(const ProcessStreamEntry& entry) {
    return entry.detail.isEmpty() ? entry.text : entry.detail;
}

void ThinkingProcessText::setEntry(const ProcessStreamEntry& entry) {
    m_row->setReasoning(reasoningTextFor(entry), entry.startedAt, !entry.done);
}

void ThinkingProcessText::setReasoningRowFactory(ReasoningRowFactory f) { factory() = std::move(f); }

PlainReasoningRow::PlainReasoningRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PlainReasoningRow::setReasoning(const QString& text, const std::optional<QDateTime>&, bool inProgress) {
    // The plain row shows no time, so a changed start alone causes no new layout or repaint.
    if (text == m_text && inProgress == m_inProgress) return;
    m_text = text;
    m_inProgress = inProgress;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize PlainReasoningRow::sizeHint() const {
    const int w = int(std::ceil(KeltoTextBlock::naturalWidth(m_text, kPlainStyle)));
    return {w, heightForWidth(w)};
}

int PlainReasoningRow::heightForWidth(int width) const {
    // The extra half pixel matches the one paintEvent adds to its rectangle. Keep the two equal,
    // or text may wrap differently when measured and when drawn.
    return int(std::ceil(KeltoTextBlock::heightFor(m_text, kPlainStyle, width + 0.5)));
}

void PlainReasoningRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = m_inProgress ? KeltoColors::inkDim() : colormath::withAlpha(KeltoColors::inkFaint(), 0.82);
    KeltoTextBlock::paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0), m_text, kPlainStyle, color);
}

}  // namespace kelto
