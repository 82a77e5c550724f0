/*
 * Keeps one layout value on a widget and lets descendants find it by climbing the parent chain, so
 * nobody has to hand it down. The flag's own setter goes through the full setter, whose single
 * comparison decides which signals fire.
 */
#include "app/conversation/views/shell_layout_scope.h"

namespace kelto {

ShellLayoutScope::ShellLayoutScope(bool value, QWidget* parent) : QWidget(parent) { m_layout.workbenchUi = value; }

ShellLayoutScope::ShellLayoutScope(const ShellLayoutValue& layout, QWidget* parent)
    : QWidget(parent), m_layout(layout) {}

void ShellLayoutScope::setValue(bool value) {
    ShellLayoutValue next = m_layout;
    next.workbenchUi = value;
    setShellLayout(next);
}

void ShellLayoutScope::setShellLayout(const ShellLayoutValue& layout) {
    if (layout == m_layout) return;
    const bool flagChanged = layout.workbenchUi != m_layout.workbenchUi;
    // Stored before either signal, so a slot that reads the scope back sees the new value; the
    // flag is compared first because this line overwrites the old one.
    m_layout = layout;
    if (flagChanged) emit valueChanged(layout.workbenchUi);
    emit shellLayoutChanged();
}

ShellLayoutScope* ShellLayoutScope::nearest(const QWidget* widget) {
    // Starts at the widget itself, so a scope asked about itself answers with its own value.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<ShellLayoutScope*>(const_cast<QWidget*>(w))) return scope;
    }
    return nullptr;
}

bool ShellLayoutScope::of(const QWidget* widget) {
    const ShellLayoutScope* scope = nearest(widget);
    return scope ? scope->value() : true;
}

ShellLayoutValue ShellLayoutScope::layoutOf(const QWidget* widget) {
    const ShellLayoutScope* scope = nearest(widget);
    return scope ? scope->shellLayout() : ShellLayoutValue{};
}

void ShellLayoutScope::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scope is a plain frame: its one child fills it.
    for (QObject* object : children()) {
        // Child windows, such as dialogs, keep their own geometry.
        if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow()) {
            child->setGeometry(rect());
            break;
        }
    }
}

}  // namespace kelto
