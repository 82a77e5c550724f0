#pragma once

// Switches the streamed-text focus effect on for everything inside it: the
// conversation view wraps a streaming answer in one, enabled while it streams.
// Texts below learn of a change through `changeEventType()`, sent to every
// descendant, parents first.

#include <QEvent>
#include <QWidget>

namespace kelto {

class StreamFocusScope : public QWidget {
    Q_OBJECT
public:
    explicit StreamFocusScope(QWidget* parent = nullptr);

    bool isFocusEnabled() const { return m_enabled; }
    void setFocusEnabled(bool enabled);

    // The nearest scope above `widget` (itself included); false without one.
    static bool enabledOf(const QWidget* widget);
    static QEvent::Type changeEventType();

private:
    bool m_enabled = false;
};

}  // namespace kelto
