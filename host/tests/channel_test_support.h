#pragma once
// What the host's channel tests share: one call through a messenger and its
// answer, whichever form it takes.

#include <QString>

#include <optional>

#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {
class SerialQueue;
}

namespace kelto::test {

struct ChannelAnswer {  // NOLINT(bugprone-exception-escape): its implicit moves are Json's, which throw nothing
    std::optional<Json> value;
    QString code;
    QString message;
    Json details;
    bool notImplemented = false;
    bool failed() const { return !code.isEmpty(); }
};

// Calls `method` on `channel` from the interface side and waits for the answer.
ChannelAnswer callChannel(Messenger& messenger, const QString& channel, const QString& method,
                          const Json& arguments = nullptr);

// The same while `queue` is held busy: `queued` tells whether the call put
// work on it (or waited) instead of answering at once.
ChannelAnswer callWhileQueueHeld(Messenger& messenger, SerialQueue& queue, const QString& channel,
                                 const QString& method, const Json& arguments, bool* queued);

// The permission bits of `path` (links followed), -1 when it cannot be read.
int fileMode(const QString& path);

// The answer as a short text, for failure messages: the code or the value.
std::string describe(const ChannelAnswer& answer);

}  // namespace kelto::test
