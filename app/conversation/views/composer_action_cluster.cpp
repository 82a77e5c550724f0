/*
 * Wraps one tappable well holding a status pill with a glyph, and keeps the three in step with the
 * listening state. The constructor builds them once and ends in update(), which the owner calls
 * again whenever the state or the call-back changes. The tap and the glyph's colour read the
 * members when they run, so neither is wired anew.
 */
#include "app/conversation/views/composer_action_cluster.h"

#include <QHBoxLayout>

#include "app/conversation/views/composer_run_config_menu.h"
#include "app/conversation/views/composer_status_pill.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {
constexpr char32_t kListening = 0xE083, kIdle = 0xE118;

QString voiceLabel(bool listening) { return listening ? QStringLiteral("停止语音输入") : QStringLiteral("语音输入"); }
}  // namespace

ComposerActionCluster::ComposerActionCluster(bool voiceListening, bool busy, std::function<void()> onToggleVoice,
                                             QWidget* parent)
    : QWidget(parent), m_listening(voiceListening), m_busy(busy), m_onToggle(std::move(onToggleVoice)) {
    m_well = new KeltoInkWell(this);
    m_well->setObjectName(QStringLiteral("composer-voice-action"));
    m_well->setFocusPolicy(Qt::TabFocus);
    m_well->radius = 6;
    m_well->hoverColor = [] { return KeltoColors::inkWellHover(); };
    m_well->onTap = [this] {
        // Only starting is held back by a busy run: with busy and listening both true the tap
        // still goes through, so a recording can be ended.
        if (m_busy && !m_listening) return;
        if (m_onToggle) m_onToggle();
    };
    m_glyph = new KeltoGlyphBox(IconGlyph::lucide(kIdle), 16, 16, [this] {
        return m_listening ? ComposerRunConfigMenu::warningRed() : KeltoColors::inkMuted();
    });
    m_pill = new ComposerStatusPill(m_glyph, voiceListening, QMargins(4, 0, 4, 0));
    auto* row = new QHBoxLayout(m_well);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pill);
    // Passes m_onToggle because the parameter onToggleVoice has already been moved from.
    update(voiceListening, busy, m_onToggle);
}

// Hides QWidget::update(), so a plain repaint request on this class has to name the base.
void ComposerActionCluster::update(bool voiceListening, bool busy, std::function<void()> onToggleVoice) {
    m_listening = voiceListening;
    m_busy = busy;
    m_onToggle = std::move(onToggleVoice);
    m_pill->setActive(voiceListening);
    m_glyph->setGlyph(IconGlyph::lucide(voiceListening ? kListening : kIdle));
    m_well->setAccessibleName(voiceLabel(voiceListening));
    KeltoTooltip::attach(m_well, voiceLabel(voiceListening));
}

QSize ComposerActionCluster::sizeHint() const { return {24, ComposerStatusPill::kHeight}; }

// No layout manages the well, so it is stretched over the cluster here.
void ComposerActionCluster::resizeEvent(QResizeEvent*) { m_well->setGeometry(rect()); }

}  // namespace kelto
