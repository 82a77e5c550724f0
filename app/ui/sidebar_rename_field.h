#pragma once

// The sidebar's inline rename field, owned by the shell: the text with its
// selection, mirrored both ways by the row's line edit, and a focus request
// the row's widget answers by taking the keyboard focus.

#include <QObject>

#include "app/ui/composer_text_value.h"

namespace kelto {

class SidebarRenameField : public QObject {
    Q_OBJECT
public:
    explicit SidebarRenameField(QObject* parent = nullptr);

    const ComposerTextValue& value() const { return m_value; }
    const QString& text() const { return m_value.text; }
    // Emits changed() when the value differs (the widget reports edits here).
    void setValue(const ComposerTextValue& value);
    // The text with the caret at its end.
    void setText(const QString& text);
    // Selects the whole text (base 0, extent its length).
    void selectAll();
    bool allSelected() const;

    // Asks the bound widget to take the focus; emits focusRequested().
    void requestFocus();
    // What the bound widget reports of its focus.
    bool hasFocus() const { return m_hasFocus; }
    void setHasFocus(bool focused);

signals:
    void changed();
    void focusRequested();
    void focusChanged(bool focused);

private:
    ComposerTextValue m_value = ComposerTextValue::collapsedAt(QString(), 0);
    bool m_hasFocus = false;
};

}  // namespace kelto
