#pragma once

// The process-wide holder of the current service notice: the shell writes
// it, the conversation view listens and shows the banner.

#include <QObject>

#include <optional>

#include "app/ui/service_notice.h"

namespace kelto {

class ServiceNoticeNotifier : public QObject {
    Q_OBJECT
public:
    static ServiceNoticeNotifier& instance();

    const std::optional<ServiceNoticeData>& value() const { return m_value; }
    // Emits `changed` only when the notice differs.
    void setValue(std::optional<ServiceNoticeData> notice);

signals:
    void changed();

private:
    std::optional<ServiceNoticeData> m_value;
};

inline ServiceNoticeNotifier& serviceNoticeNotifier() { return ServiceNoticeNotifier::instance(); }

}  // namespace kelto
