#pragma once

// The answer-feedback outbox of the signed-in account: the record kept for
// one feedback payload, its pending file and the flush that sends what is
// due. Without it the shell offers no feedback action.

#include <QString>

#include <QCoroTask>

#include "engine/json.h"

namespace kelto {

class FeedbackOutboxPort {
public:
    virtual ~FeedbackOutboxPort() = default;

    // The record the outbox keeps for `payload`.
    virtual Json snapshot(const Json& payload) = 0;
    // Stores one pending upload under the account's storage key; the entry's
    // file, deleted once the entry was sent.
    virtual QCoro::Task<QString> enqueue(QString storageKey, Json record) = 0;
    // Sends the due entries of the signed-in account.
    virtual QCoro::Task<void> flush() = 0;
};

}  // namespace kelto
