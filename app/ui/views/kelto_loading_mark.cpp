/*
 * Builds the particle stage's options for a compact mark and builds them again whenever something
 * they depend on may have changed: a call to setStill, a change of appearance, or the widget being
 * shown. The caller's still flag and the desktop's setting are stored apart and combined on each
 * rebuild.
 */
#include "app/ui/views/kelto_loading_mark.h"

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_appearance_scope.h"

namespace kelto {

namespace {

KeltoParticleStage::Options compactOptions(bool still, KeltoAnimation* leave) {
    KeltoParticleStage::Options options;
    options.compact = true;
    options.timeOffset = KeltoLoadingMark::kTimeOffset;
    // Either source alone holds the mark still, so setStill(false) does not start motion while the
    // desktop has animations off.
    options.still = still || desktopappearance::reduceMotion();
    options.leave = leave;
    // Beneath it the loading surface paints its veil and the sample.
    options.drawAhead = true;
    return options;
}

}  // namespace

KeltoLoadingMark::KeltoLoadingMark(bool still, bool neutral, KeltoAnimation* leave, QWidget* parent)
    : KeltoParticleStage(compactOptions(still, leave), parent), m_still(still), m_neutral(neutral), m_leave(leave) {}

KeltoParticleStage::Options KeltoLoadingMark::optionsNow() const { return compactOptions(m_still, m_leave); }

void KeltoLoadingMark::setStill(bool still) {
    m_still = still;
    setOptions(optionsNow());
}

bool KeltoLoadingMark::event(QEvent* event) {
    // The desktop's animation setting may have changed with the appearance.
    if (event->type() == KeltoAppearanceScope::changeEventType() || event->type() == QEvent::Show)
        setOptions(optionsNow());
    return KeltoParticleStage::event(event);
}

std::optional<QColor> KeltoLoadingMark::currentTint() const {
    // No value means the mark asks for no tint; the two greys apply to neutral marks only.
    if (!m_neutral) return std::nullopt;
    return KeltoColors::active().isDarkSurface() ? QColor::fromRgba(0xFFB5B5B5) : QColor::fromRgba(0xFF696969);
}

}  // namespace kelto
