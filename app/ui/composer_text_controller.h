#pragma once

// The draft of one conversation's composer, owned by the shell: the text
// field mirrors it both ways, the picker reads and rewrites it, and the shell
// clears it after sending.

#include <QObject>

#include "app/ui/composer_text_value.h"

namespace kelto {

class ComposerTextController : public QObject {
    Q_OBJECT
public:
    explicit ComposerTextController(QObject* parent = nullptr);

    const ComposerTextValue& value() const { return m_value; }
    const QString& text() const { return m_value.text; }
    // Emits changed() when the value differs.
    void setValue(const ComposerTextValue& value);
    // The text with the caret at its end, nothing composing.
    void setText(const QString& text);
    void clear() { setText(QString()); }

signals:
    void changed();

private:
    ComposerTextValue m_value = ComposerTextValue::collapsedAt(QString(), 0);
};

}  // namespace kelto
