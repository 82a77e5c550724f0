/*
 * Stacks a caption over a rounded, tinted box of selectable text, using one column for the pair
 * and a second, padded column inside the box. Everything is built once in the constructor, and the
 * class has no setters.
 */
#include "app/conversation/views/execution_code_box.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

using namespace executionstyle;

namespace {

// The tinted box behind the text.
class CodeGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The ink colour is read on each paint, so the 4.5% tint follows a change of colours at
        // the next repaint.
        KeltoBoxPainter::paint(p, KeltoBox{QRectF(rect()), 6, colormath::withAlpha(KeltoColors::ink(), 0.045)});
    }
};

}  // namespace

ExecutionCodeBox::ExecutionCodeBox(const QString& caption, const QString& text, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // Only the top has a margin: it separates stacked boxes in a parent column that has no spacing
    // of its own.
    column->setContentsMargins(0, kTop, 0, 0);
    column->setSpacing(kCaptionGap);
    m_caption = new KeltoTextBlock(
        caption, KeltoTextStyle{12, 400, 1.35}, [] { return KeltoColors::inkMuted(); }, this);
    column->addWidget(m_caption);
    m_box = new CodeGround(this);
    auto* inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_text = new SelectableProcessText(
        text, codeFont(), kCodeLine, [] { return KeltoColors::inkMuted(); }, m_box);
    inner->addWidget(m_text);
    column->addWidget(m_box);
}

QString ExecutionCodeBox::caption() const { return m_caption->text(); }

}  // namespace kelto
