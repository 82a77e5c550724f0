#pragma once
// The native end of "wendrix/pasteboard": pasted attachments, read on the
// main thread, and image preparation on worker threads.

#include <functional>

#include "engine/method_channel.h"

class QMimeData;

namespace kelto {

class KeltoPasteboardChannel {
public:
    static constexpr const char* kChannel = "wendrix/pasteboard";

    // `pasteboard` is read at each "readAttachments" (the application's
    // clipboard by default); a null answer reads as an empty pasteboard.
    static MethodHandler channelHandler(std::function<const QMimeData*()> pasteboard = {});
};

}  // namespace kelto
