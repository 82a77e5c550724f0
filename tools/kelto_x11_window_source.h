#pragma once

// Windows of the X11 display through xcb: the window manager's stacking list
// (or, without one, the root's children), owners from the X-Resource
// extension, pixels from Composite under a compositing manager, else GetImage.

#include "tools/kelto_window_source.h"

struct xcb_connection_t;

namespace kelto {

class KeltoX11WindowSource : public KeltoWindowSource {
public:
    // Connects to $DISPLAY on first use.
    KeltoX11WindowSource();
    ~KeltoX11WindowSource() override;
    KeltoX11WindowSource(const KeltoX11WindowSource&) = delete;
    KeltoX11WindowSource& operator=(const KeltoX11WindowSource&) = delete;

    bool screenRecordingAllowed() override;
    bool accessibilityTrusted() override;
    // There is nothing to ask on X11: access is the display connection.
    void requestScreenRecording() override {}
    std::vector<DesktopWindow> windows() override;
    QImage capture(const DesktopWindow& window) override;
    std::optional<QString> processIdentity(qint32 pid) override;

private:
    struct Atoms;
    // Null when there is no display.
    xcb_connection_t* connection();
    xcb_connection_t* requireConnection();
    const Atoms& atoms();

    xcb_connection_t* m_connection = nullptr;
    int m_screen = 0;
    bool m_tried = false;
    std::unique_ptr<Atoms> m_atoms;
};

}  // namespace kelto
