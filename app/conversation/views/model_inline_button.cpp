/*
 * Shows a model name in a pill and slides to the new name when the model changes. The constructor
 * and setModel both go through displayLabel, so the face and the accessible name agree. The pill
 * supplies the size hint and fills the widget.
 */
#include "app/conversation/views/model_inline_button.h"

#include <QEvent>

#include "app/conversation/views/composer_status_pill.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/string_table.h"
#include "engine/text.h"

namespace kelto {

namespace {
PillLabel faceLabel(const QString& text) { return {text, {12, 400, 1.0}, nullptr, false}; }
}  // namespace

// "auto" is tested first, so a label passed with it is ignored. For value "m1", a label of only
// spaces gives "m1".
QString ModelInlineButton::displayLabel(const QString& value, const QString& label) {
    if (value == QLatin1String("auto")) return S::isEn() ? QStringLiteral("Auto model") : QStringLiteral("自动模型");
    const QString trimmed = text::trimmed(label);
    return trimmed.isEmpty() ? value : trimmed;
}

ModelInlineButton::ModelInlineButton(const QString& value, const QString& label, QWidget* parent) : QWidget(parent) {
    const QString shown = displayLabel(value, label);
    m_content = new SlidingPillContent(shown, faceLabel(shown), Qt::AlignRight);
    m_pill = new ComposerStatusPill(m_content, false, QMargins(6, 0, 6, 0), this);
    m_pill->setMaximumPillWidth(kMaxWidth);
    setAccessibleName(shown);
}

void ModelInlineButton::setModel(const QString& value, const QString& label) {
    const QString shown = displayLabel(value, label);
    m_content->setValue(shown, faceLabel(shown), 1);
    setAccessibleName(shown);
    // The size hint follows the pill, so the outer layout has to ask for it again.
    updateGeometry();
}

QSize ModelInlineButton::sizeHint() const { return m_pill->sizeHint(); }

bool ModelInlineButton::event(QEvent* event) {
    // The pill sits in no layout here, so its size changes arrive as layout requests and are
    // passed outwards.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void ModelInlineButton::resizeEvent(QResizeEvent*) { m_pill->setGeometry(rect()); }

}  // namespace kelto
