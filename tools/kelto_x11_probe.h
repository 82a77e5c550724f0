#pragma once

// Small X11 checks shared by the capture tool and the main program: whether
// this process can read the screen's pixels and drive input, and the
// application id that lets the window list recognise a program's windows.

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
};

}  // namespace kelto
