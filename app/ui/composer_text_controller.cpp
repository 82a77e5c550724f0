/*
 * Stores the draft and announces each change to it.
 */
#include "app/ui/composer_text_controller.h"

namespace kelto {

ComposerTextController::ComposerTextController(QObject* parent) : QObject(parent) {}

void ComposerTextController::setValue(const ComposerTextValue& value) {
    // Stopping on an equal value keeps two-way mirroring from echoing.
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

void ComposerTextController::setText(const QString& text) {
    setValue(ComposerTextValue::collapsedAt(text, int(text.size())));
}

}  // namespace kelto
