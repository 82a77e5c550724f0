#pragma once

// The line transport under the Jorv client: decoded objects in, objects out.

#include <QCoroTask>

#include <functional>

#include "app/jorv/jorv_failure.h"
#include "engine/json.h"

namespace kelto {

struct JorvTransportHandlers {
    // Each decoded object, in line order.
    std::function<void(Json)> message;
    // The stream broke (a transport code); the end follows.
    std::function<void(const JorvFailure&)> error;
    // No more messages.
    std::function<void()> end;
};

class JorvTransport {
public:
    virtual ~JorvTransport();
    // Set once, before anything arrives; called on the interface thread.
    virtual void listen(JorvTransportHandlers handlers) = 0;
    // Completes once the line is written and flushed; "SERVICE_CLOSED" once closed.
    virtual QCoro::Task<void> send(Json message) = 0;
    virtual QCoro::Task<void> close() = 0;
};

}  // namespace kelto
