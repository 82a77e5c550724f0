/*
 * Picks the fill and label colours of a filled button from its state. Disabled is tested first, so
 * a disabled danger button looks like any other disabled one.
 */
#include "app/ui/views/dark_button.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"

namespace kelto {

DarkButton::DarkButton(const QString& label, std::function<void()> onPressed, bool enabled, QWidget* parent)
    : KeltoButtonBase(label, std::move(onPressed), enabled, parent) {}

void DarkButton::setDanger(bool danger) {
    m_danger = danger;
    update();
}

QColor DarkButton::backgroundColor() const {
    if (!isEnabled()) return colormath::withAlpha(KeltoColors::ink(), 0.12);
    return m_danger ? KeltoColors::danger() : KeltoColors::ink();
}

QColor DarkButton::foregroundColor() const {
    if (!isEnabled()) return colormath::withAlpha(KeltoColors::ink(), 0.38);
    if (!m_danger) return KeltoColors::paperSoft();
    // The label over the danger fill is white unless the theme's paper is dark.
    return colormath::isDark(KeltoColors::paper()) ? KeltoColors::paper() : QColor(Qt::white);
}

}  // namespace kelto
