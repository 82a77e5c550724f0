#pragma once

// The holder of the one notice above the conversation, which the banner
// shows. `show` leaves a notice the user dismissed hidden.

#include "app/ui/service_notice.h"

namespace kelto {

class ServiceNoticePort {
public:
    virtual ~ServiceNoticePort() = default;

    virtual void show(const ServiceNoticeData& notice) = 0;
    virtual void clear() = 0;
};

}  // namespace kelto
