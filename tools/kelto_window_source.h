#pragma once

// What the capture tool needs of the window system, behind a small interface
// so that its rules run on scripted windows in tests.

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace kelto {

struct DesktopWindowOwner {
    qint32 pid = 0;
    // The application's identifier as the window list reports it.
    QString bundleId;
    QString appName;
};

struct DesktopWindow {
    quint32 windowId = 0;
    // The normal application layer (not a panel, menu, tooltip or desktop).
    bool layerZero = true;
    std::optional<DesktopWindowOwner> owner;
    std::optional<QString> title;
    bool onScreen = false;
    // Frame in points, in the global display coordinates.
    QRectF bounds;
};

class KeltoWindowSource {
public:
    virtual ~KeltoWindowSource();
    // Whether this process may read other applications' pixels.
    virtual bool screenRecordingAllowed() = 0;
    virtual bool accessibilityTrusted() = 0;
    // Asks the system for screen-recording access; may do nothing.
    virtual void requestScreenRecording() = 0;
    // Every window, top first; throws on a failure of the window system.
    virtual std::vector<DesktopWindow> windows() = 0;
    // The window's own pixels, one pixel per point; throws on failure.
    virtual QImage capture(const DesktopWindow& window) = 0;
    // The identity of one run of the process; none when it cannot be formed.
    virtual std::optional<QString> processIdentity(qint32 pid) = 0;
};

class KeltoTextRecogniser {
public:
    // Inline: the recognition module has no other link to this library.
    virtual ~KeltoTextRecogniser() = default;
    // The text of a PNG image, lines joined by line feeds; throws a Failure
    // whose message describes what went wrong.
    virtual QString recognise(const QByteArray& png) = 0;
    // Starts the set-up `recognise` needs (loading, the engine's models) and
    // returns at once: a capture calls it before it grabs, so the set-up runs
    // beside the grab and the file write. `recognise` waits for it.
    virtual void prepare() {}
};

}  // namespace kelto
