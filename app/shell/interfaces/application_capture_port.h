#pragma once

// The application capture dialog with its desktop capture service: the
// captured window as an attachment carrying its desktop context, or none.

#include <optional>

#include <QCoroTask>

#include "app/ui/attachment_item.h"

namespace kelto {

class ApplicationCapturePort {
public:
    virtual ~ApplicationCapturePort() = default;

    virtual QCoro::Task<std::optional<AttachmentItem>> captureApplication() = 0;
};

}  // namespace kelto
