#pragma once

// The requests and answer lines of the foreground-control tool, and the
// maintenance path the main program answers its channel with. Every outcome,
// failures included, is one or two emitted objects.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "engine/json.h"

namespace kelto {

class KeltoForegroundProtocol {
public:
    struct Callbacks {
        // The lease folder; may throw.
        std::function<QString()> directory;
        // Whether the desktop session can take foreground control.
        std::function<bool()> sessionReady;
        // Whether the driver application runs; may throw.
        std::function<bool()> driverRunning;
        // The next input line, none at the end of input.
        std::function<std::optional<QByteArray>()> receive;
        std::function<void(const Json&)> output;
    };

    static constexpr qsizetype kRequestMaxBytes = 1024;
    static constexpr qsizetype kLineMaxBytes = 512;

    static void run(const QByteArray& request, const Callbacks& callbacks);
    // Only "inspect" and "recover"; anything else answers the invalid request.
    static Json maintenance(const QByteArray& request, const std::function<QString()>& directory,
                            const std::function<bool()>& driverRunning);

    // One line of `fd` read a byte at a time (the line feed is not part of
    // it); none at the end of input or once more than 512 bytes are held.
    static std::optional<QByteArray> receiveLine(int fd = 0);
    // The object with sorted keys and a line feed; nothing when it cannot be written.
    static void emitLine(const Json& object, int fd = 1);
};

}  // namespace kelto
