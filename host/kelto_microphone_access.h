#pragma once

#include <functional>
#include <memory>

namespace kelto {

// Whether the microphone may be used. Qt 6.4 has no permission interface;
// on Linux access is granted on the next event-loop turn.
class KeltoMicrophoneAccess {
public:
    virtual ~KeltoMicrophoneAccess();
    // `answer` runs once, on a later turn of the main thread.
    virtual void request(std::function<void(bool granted)> answer) = 0;

    static std::shared_ptr<KeltoMicrophoneAccess> system();
};

}  // namespace kelto
