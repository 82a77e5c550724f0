/*
 * Gives KeltoButtonBase its three colours, worked out from the enabled state on each call rather
 * than stored.
 */
#include "app/ui/views/paper_button.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"

namespace kelto {

PaperButton::PaperButton(const QString& label, std::function<void()> onPressed, bool enabled, QWidget* parent)
    : KeltoButtonBase(label, std::move(onPressed), enabled, parent) {}

QColor PaperButton::backgroundColor() const { return Qt::transparent; }

QColor PaperButton::foregroundColor() const {
    // Disabled: the framework's faded ink.
    return isEnabled() ? KeltoColors::ink() : colormath::withAlpha(KeltoColors::ink(), 0.38);
}

// The disabled border changes its base colour as well as its alpha, from inkFaint to ink, so the
// two alphas can't be compared directly.
QColor PaperButton::borderColor() const {
    return isEnabled() ? colormath::withAlpha(KeltoColors::inkFaint(), 0.25)
                       : colormath::withAlpha(KeltoColors::ink(), 0.12);
}

}  // namespace kelto
