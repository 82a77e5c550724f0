#pragma once

// The service notice above the conversation: the notice surface with the
// notice's title, message and tone, and its action button when the notice
// names both a label and an address.

#include <QVariant>

#include <functional>

#include "app/ui/service_notice.h"
#include "app/workbench/views/kelto_notice_surface.h"

namespace kelto {

class ServiceNoticeBanner : public KeltoNoticeSurface {
    Q_OBJECT
public:
    // `openUrl` is the shell's opener (it opens http, https and mailto only).
    ServiceNoticeBanner(const ServiceNoticeData& notice, std::function<void()> onClose,
                        const std::function<void(const QString& url)>& openUrl, QWidget* parent = nullptr);

    // A factory for the composer's banner slot: the notice comes as a QVariant
    // holding a ServiceNoticeData; any other value gives a hidden banner.
    static std::function<QWidget*(const QVariant& notice, std::function<void()> onDismiss)> composerSlot(
        std::function<void(const QString& url)> openUrl);

    const ServiceNoticeData& notice() const { return m_notice; }
    // The action button, or null.
    QWidget* actionButton() const { return m_action; }

private:
    ServiceNoticeData m_notice;
    QWidget* m_action = nullptr;
};

}  // namespace kelto
