/*
 * Turns each billing snapshot into at most one current notice and cross-fades from the old one.
 * setBilling drops a notice whose key was dismissed, show compares keys and swaps the widgets, and
 * fade deletes the one that leaves. Closing a notice stores its key and runs setBilling again on
 * the kept snapshot, so a dismissal takes the same path as new data.
 */
#include "app/workbench/views/sidebar_quota_slot.h"

#include <QPointer>

#include "app/ui/desktop_appearance.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/workbench/views/sidebar_quota_notice.h"
#include "app/workbench/views/workbench_motion.h"

namespace kelto {

namespace {

constexpr motion::CubicCurve kEaseInCubic{0.55, 0.055, 0.675, 0.19};

}  // namespace

SidebarQuotaSlot::SidebarQuotaSlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebar-quota-slot"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SidebarQuotaNotice* SidebarQuotaSlot::notice() const { return m_current; }

void SidebarQuotaSlot::setBilling(const std::optional<KeltoBillingSnapshot>& billing) {
    m_billing = billing;
    std::optional<QuotaSidebarNoticeData> notice = accountusage::quotaSidebarNoticeFromBilling(billing);
    if (notice && m_dismissed == accountusage::quotaSidebarNoticeDismissKey(*notice)) notice.reset();
    show(std::move(notice));
}

void SidebarQuotaSlot::show(std::optional<QuotaSidebarNoticeData> notice) {
    const std::optional<QString> key =
        notice ? std::optional(accountusage::quotaSidebarNoticeDismissKey(*notice)) : std::nullopt;
    // Equal keys, or none both times, leave the widget and its running fade alone, so repeated
    // snapshots don't restart the animation.
    if (key == m_shownKey) return;
    m_shownKey = key;
    if (m_current) {
        fade(m_current, false);
        m_current = nullptr;
    }
    if (notice) {
        m_current = new SidebarQuotaNotice(
            *notice,
            [this, dismissKey = *key] {
                m_dismissed = dismissKey;
                setBilling(m_billing);
            },
            this);
        m_current->setGeometry(0, 0, width(), m_current->heightForWidth(width()));
        m_current->QWidget::show();
        fade(m_current, true);
    }
    // The height follows m_current and is 0 without a notice, so the layout has to ask again.
    updateGeometry();
}

void SidebarQuotaSlot::fade(QWidget* widget, bool in) {
    if (desktopappearance::reduceMotion()) {
        // deleteLater, since the notice's own dismiss callback may still be on the stack.
        if (!in) widget->deleteLater();
        return;
    }
    QPointer<QWidget> target(widget);
    wbmotion::run(
        widget, kFadeMs,
        [in](double t) {
            KeltoMotionEffect::Look look;
            look.opacity = in ? motion::kEaseOutCubic.transform(t) : 1 - kEaseInCubic.transform(t);
            return look;
        },
        [target, in] {
            if (!in && target) target->deleteLater();
        });
}

int SidebarQuotaSlot::heightForWidth(int width) const { return m_current ? m_current->heightForWidth(width) : 0; }

void SidebarQuotaSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Covers notices still fading out too, which m_current no longer points to.
    for (auto* n : findChildren<SidebarQuotaNotice*>(QString(), Qt::FindDirectChildrenOnly))
        n->setGeometry(0, 0, width(), n->heightForWidth(width()));
}

}  // namespace kelto
