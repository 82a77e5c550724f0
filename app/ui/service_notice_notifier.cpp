/*
 * Keeps one notice per process and signals after storing it, so listeners already read the new
 * value.
 */
#include "app/ui/service_notice_notifier.h"

namespace kelto {

ServiceNoticeNotifier& ServiceNoticeNotifier::instance() {
    static ServiceNoticeNotifier notifier;
    return notifier;
}

void ServiceNoticeNotifier::setValue(std::optional<ServiceNoticeData> notice) {
    if (notice == m_value) return;
    m_value = std::move(notice);
    emit changed();
}

}  // namespace kelto
