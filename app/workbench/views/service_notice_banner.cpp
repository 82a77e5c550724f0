/*
 * Turns a service notice into a notice surface with an optional action button, and offers a
 * factory that makes such banners from a QVariant. The button is built before the base class,
 * which receives it, and is then looked up by name.
 */
#include "app/workbench/views/service_notice_banner.h"

#include "app/ui/views/paper_button.h"
#include "engine/text.h"

namespace kelto {

namespace {

QList<QWidget*> actionFor(const ServiceNoticeData& notice, const std::function<void(const QString&)>& openUrl) {
    const QString label = text::trimmed(notice.actionLabel.value_or(QString()));
    const QString url = text::trimmed(notice.actionUrl.value_or(QString()));
    // Both parts must survive trimming: a label with a blank address gives no button.
    if (label.isEmpty() || url.isEmpty()) return {};
    auto* button = new PaperButton(label, [openUrl, url] {
        if (openUrl) openUrl(url);
    });
    button->setObjectName(QStringLiteral("service-notice-action"));
    return {button};
}

}  // namespace

ServiceNoticeBanner::ServiceNoticeBanner(const ServiceNoticeData& notice, std::function<void()> onClose,
                                         const std::function<void(const QString&)>& openUrl, QWidget* parent)
    : KeltoNoticeSurface(notice.title, notice.message, notice.tone, std::move(onClose), actionFor(notice, openUrl),
                         parent),
      m_notice(notice) {
    setObjectName(QStringLiteral("service-notice-banner"));
    // Null when the notice had no usable action.
    m_action = findChild<QWidget*>(QStringLiteral("service-notice-action"));
}

std::function<QWidget*(const QVariant&, std::function<void()>)> ServiceNoticeBanner::composerSlot(
    std::function<void(const QString&)> openUrl) {
    // The closure keeps the opener, so it can make several banners, each without a parent.
    return [openUrl = std::move(openUrl)](const QVariant& value, std::function<void()> onDismiss) -> QWidget* {
        const bool known = value.canConvert<ServiceNoticeData>();
        auto* banner = new ServiceNoticeBanner(known ? value.value<ServiceNoticeData>() : ServiceNoticeData{},
                                               std::move(onDismiss), openUrl);
        // A value of another type still yields a widget, made from an empty notice and hidden,
        // rather than null.
        if (!known) banner->hide();
        return banner;
    };
}

}  // namespace kelto
