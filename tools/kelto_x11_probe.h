#pragma once

// Small X11 checks shared by the capture tool and the main program: whether
// this process can read the screen's pixels and drive input, the
// application id that lets the window list recognise a program's windows,
// and a window's background as the server fills it.

#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace kelto {

class KeltoX11Probe {
public:
    // A 1×1 image of the root window can be read.
    static bool screenRecording(xcb_connection_t* connection, int screenNumber);
    // The XTEST extension is present.
    static bool accessibility(xcb_connection_t* connection);
    // The same on a connection of their own to $DISPLAY; false without one.
    static bool screenRecording();
    static bool accessibility();

    // Sets _GTK_APPLICATION_ID on a top-level window (Qt sets no application
    // id of its own); true when the request went out without error.
    static bool setApplicationId(xcb_connection_t* connection, std::uint32_t window, const QString& applicationId);

    // The server fills `window` with the opaque `rgb` (0xRRGGBB, as QRgb
    // without its alpha) wherever it shows and
    // the program has not painted yet (from the moment it maps), in the
    // pixel form of the window's visual; false for a visual without red,
    // green and blue masks or when the window cannot be read.
    static bool setBackground(xcb_connection_t* connection, std::uint32_t window, std::uint32_t rgb);
};

}  // namespace kelto
