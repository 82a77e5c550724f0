/*
 * Keeps a text with its selection and a focus flag, announcing each only when it differs, so a
 * report echoed back by the bound widget stops here.
 */
#include "app/ui/sidebar_rename_field.h"

#include <algorithm>

namespace kelto {

SidebarRenameField::SidebarRenameField(QObject* parent) : QObject(parent) {}

void SidebarRenameField::setValue(const ComposerTextValue& value) {
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

void SidebarRenameField::setText(const QString& text) {
    setValue(ComposerTextValue::collapsedAt(text, int(text.size())));
}

void SidebarRenameField::selectAll() { setValue({m_value.text, 0, int(m_value.text.size()), -1, -1}); }

// Taking min and max accepts a selection made backwards; with an empty text a caret at 0 counts
// too, since 0 equals the size.
bool SidebarRenameField::allSelected() const {
    const int size = int(m_value.text.size());
    return std::min(m_value.selectionBase, m_value.selectionExtent) == 0 &&
           std::max(m_value.selectionBase, m_value.selectionExtent) == size;
}

void SidebarRenameField::requestFocus() { emit focusRequested(); }

void SidebarRenameField::setHasFocus(bool focused) {
    if (focused == m_hasFocus) return;
    m_hasFocus = focused;
    emit focusChanged(focused);
}

}  // namespace kelto
