/*
 * Shows the current model on a button face and opens a menu of choices from it. A row picked there
 * goes through pick() into m_pick, which holds the value to show; when that changes, showShown()
 * copies it to the face, the button and the accessible name. update() brings in the host's value,
 * choices and callback and ends in the same showShown().
 */
#include "app/conversation/views/model_menu.h"

#include <QEvent>
#include <QPointer>

#include "app/conversation/views/model_inline_button.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"

namespace kelto {

ModelMenu::ModelMenu(const QString& value, QList<MenuChoice> choices, OnPick onPick, QWidget* parent)
    : QWidget(parent), m_choices(std::move(choices)), m_pick(value, std::move(onPick)) {
    setObjectName(QStringLiteral("composer-model-menu"));
    m_face = new ModelInlineButton(value, labelFor(value));
    // The guard turns a late choice into nothing once this widget is gone.
    QPointer<ModelMenu> self(this);
    m_button = new KeltoMenuButton(
        m_face, m_choices,
        [self](const QString& chosen) {
            if (self) self->pick(chosen);
        },
        this);
    // Reached by Tab; a click leaves the keys with the composer's field.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->menuWidth = kMenuWidth;
    m_button->alignment = Qt::AlignRight | Qt::AlignVCenter;
    showShown();
}

// The first choice with the value names it; none: the face shows the value.
QString ModelMenu::labelFor(const QString& value) const {
    for (const MenuChoice& choice : m_choices) {
        if (choice.value == value) return choice.label;
    }
    return QString();
}

void ModelMenu::showShown() {
    const QString& shown = m_pick.shown();
    m_face->setModel(shown, labelFor(shown));
    m_button->selectedValue = shown;
    m_button->reportEarly = !shown.isEmpty();
    m_button->setAccessibleName(m_face->accessibleName());
}

void ModelMenu::update(const QString& value, QList<MenuChoice> choices, OnPick onPick) {
    const bool choicesChanged = choices != m_choices;
    m_choices = std::move(choices);
    if (choicesChanged) m_button->setChoices(m_choices);
    // m_pick.update() stands on the left because || stops at the first true: the other way round,
    // changed choices would keep it from getting the new value and callback.
    if (m_pick.update(value, std::move(onPick)) || choicesChanged) showShown();
}

void ModelMenu::pick(const QString& value) {
    if (m_pick.pick(value)) showShown();
}

QSize ModelMenu::sizeHint() const { return m_button->sizeHint(); }

bool ModelMenu::event(QEvent* event) {
    // No layout manages the button, so a change in its size hint has to be passed up by hand.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void ModelMenu::resizeEvent(QResizeEvent*) { m_button->setGeometry(rect()); }

}  // namespace kelto
