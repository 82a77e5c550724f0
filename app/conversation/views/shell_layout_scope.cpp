#include "app/conversation/views/shell_layout_scope.h"

namespace kelto {

ShellLayoutScope::ShellLayoutScope(bool value, QWidget* parent) : QWidget(parent), m_value(value) {}

void ShellLayoutScope::setValue(bool value) {
    if (value == m_value) return;
    m_value = value;
    emit valueChanged(value);
}

ShellLayoutScope* ShellLayoutScope::nearest(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<ShellLayoutScope*>(const_cast<QWidget*>(w))) return scope;
    }
    return nullptr;
}

bool ShellLayoutScope::of(const QWidget* widget) {
    const ShellLayoutScope* scope = nearest(widget);
    return scope ? scope->value() : true;
}

void ShellLayoutScope::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scope is a plain frame: its one child fills it.
    for (QObject* object : children()) {
        if (auto* child = qobject_cast<QWidget*>(object); child && !child->isWindow()) {
            child->setGeometry(rect());
            break;
        }
    }
}

}  // namespace kelto
