/*
 * Wraps a menu button whose face shows the current permission mode, and reports a chosen mode to
 * its owner. Control runs in a loop: the button hands over a choice's string, choose() turns it
 * into a mode and calls back, and the owner answers with update(), which alone changes the stored
 * mode after construction. showMode() then brings label, choices, accessible name and tooltip in
 * line with it.
 */
#include "app/conversation/views/composer_run_config_menu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

#include "app/conversation/composer_rules.h"
#include "app/conversation/views/composer_status_pill.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {

PillLabel modeLabel(PermissionMode mode) {
    const bool direct = mode == PermissionMode::direct;
    return {permissionModeLabel(mode),
            {12, direct ? 500 : 400, 1.0},
            direct ? std::function<QColor()>(&ComposerRunConfigMenu::warningRed)
                   : std::function<QColor()>([] { return KeltoColors::inkMuted(); }),
            false};
}

}  // namespace

QColor ComposerRunConfigMenu::warningRed() {
    // The palette is consulted on every call, so the red follows a change between light and dark.
    return QColor::fromRgba(colormath::isDark(KeltoColors::paper()) ? 0xFFFF9080 : 0xFFC0402C);
}

ComposerRunConfigMenu::ComposerRunConfigMenu(PermissionMode mode, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("composer-run-config"));
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_label = new SlidingPillContent(permissionModeLabel(mode), modeLabel(mode), Qt::AlignLeft);
    row->addWidget(m_label, 1);
    row->addWidget(new KeltoGlyphBox(IconGlyph::lucide(0xE06D), 13, 13, [] { return KeltoColors::inkDim(); }));
    auto* pill = new ComposerStatusPill(face, false, QMargins(6, 0, 4, 0));
    // The button's callback holds a guarded pointer, which turns null if this widget is destroyed
    // first; a late choice is then dropped.
    QPointer<ComposerRunConfigMenu> self(this);
    m_button = new KeltoMenuButton(
        pill, composerrunconfig::choicesFor(mode),
        [self](const QString& value) {
            if (self) self->choose(value);
        },
        this);
    // Reached by Tab; a click leaves the keys with the composer's field.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->menuWidth = kMenuWidth;
    m_button->reportEarly = true;
    m_button->alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Has to come last, since it uses both the label and the button.
    showMode();
}

QString ComposerRunConfigMenu::tooltip() const {
    if (m_mode == PermissionMode::direct) return S::modeDirect();
    return S::isEn() ? QStringLiteral("Permission") : QStringLiteral("权限");
}

// Everything that depends on the mode is refreshed here. The label's width may change with the
// mode's name, so the parent layout is told to ask for the size again.
void ComposerRunConfigMenu::showMode() {
    m_label->setValue(permissionModeLabel(m_mode), modeLabel(m_mode), 1);
    m_button->setChoices(composerrunconfig::choicesFor(m_mode));
    m_button->setAccessibleName(permissionModeLabel(m_mode));
    KeltoTooltip::attach(m_button, tooltip());
    updateGeometry();
}

// The callback is replaced even when the mode is the same, so it is stored before the early
// return. This name hides QWidget::update(); a plain repaint has to be requested with the
// qualified name.
void ComposerRunConfigMenu::update(PermissionMode mode, OnChanged onChanged) {
    m_onChanged = std::move(onChanged);
    if (mode == m_mode) return;
    m_mode = mode;
    showMode();
}

// Leaves `m_mode` alone: the face keeps showing the old mode until the owner calls update() with
// the new one.
void ComposerRunConfigMenu::choose(const QString& value) {
    const std::optional<PermissionMode> mode = composerrunconfig::modeForChoice(value);
    if (!mode) return;
    if (m_onChanged) m_onChanged(*mode);
}

QSize ComposerRunConfigMenu::sizeHint() const { return m_button->sizeHint(); }

bool ComposerRunConfigMenu::event(QEvent* event) {
    // No layout is installed on this widget, so a change in the button's size hint has to be
    // passed up by hand.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

// Stands in for a layout: the button always fills the whole widget.
void ComposerRunConfigMenu::resizeEvent(QResizeEvent*) { m_button->setGeometry(rect()); }

}  // namespace kelto
