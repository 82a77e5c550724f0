/*
 * Tests what an X server lets this process do, and sets a window's application id and background
 * pixel. Each of the two checks has one form for the caller's connection and one that opens its
 * own through OwnConnection for the length of the call. A null or broken connection makes every
 * public function return false, and a connection passed in is left open.
 */
#include "tools/kelto_x11_probe.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

namespace kelto {

namespace {

xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) return it.data;
    }
    return nullptr;
}

struct OwnConnection {
    OwnConnection() {
        connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection)) {
            // xcb_connect returns an object even on failure. It is released here, and the null
            // left behind makes the checks answer false.
            xcb_disconnect(connection);
            connection = nullptr;
        }
    }
    ~OwnConnection() {
        if (connection) xcb_disconnect(connection);
    }
    xcb_connection_t* connection = nullptr;
    int screen = 0;
};

}  // namespace

bool KeltoX11Probe::screenRecording(xcb_connection_t* connection, int screenNumber) {
    if (!connection || xcb_connection_has_error(connection)) return false;
    xcb_screen_t* screen = screenOf(connection, screenNumber);
    if (!screen) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u), &error);
    // A refused request gives a null reply and an error; free accepts null, so both can be
    // released either way.
    const bool ok = reply && !error;
    std::free(reply);
    std::free(error);
    return ok;
}

bool KeltoX11Probe::accessibility(xcb_connection_t* connection) {
    if (!connection || xcb_connection_has_error(connection)) return false;
    // This reply belongs to XCB's cache, so it is not freed.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection, &xcb_test_id);
    return ext && ext->present;
}

bool KeltoX11Probe::screenRecording() {
    OwnConnection own;
    return screenRecording(own.connection, own.screen);
}

bool KeltoX11Probe::accessibility() {
    OwnConnection own;
    return accessibility(own.connection);
}

bool KeltoX11Probe::setApplicationId(xcb_connection_t* connection, std::uint32_t window, const QString& applicationId) {
    if (!connection || xcb_connection_has_error(connection)) return false;
    const char* names[] = {"_GTK_APPLICATION_ID", "UTF8_STRING"};
    xcb_atom_t atoms[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
    // atoms[0] becomes the property and atoms[1] its type. The 0 in the request makes the server
    // create a name it does not know yet.
    for (int i = 0; i < 2; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(names[i])), names[i]), nullptr);
        if (!reply) return false;
        atoms[i] = reply->atom;
        std::free(reply);
    }
    const QByteArray value = applicationId.toUtf8();
    // Waits for the server's answer, so a window that no longer exists gives false. With format 8
    // the length counts bytes.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, atoms[0], atoms[1], 8,
                                                uint32_t(value.size()), value.constData()));
    const bool ok = !error;
    std::free(error);
    return ok;
}

namespace {

// Searches every depth of every screen and writes the depth only on a hit. The result points into
// the connection's set-up data: it is not freed and must not outlive the connection.
const xcb_visualtype_t* visualOf(xcb_connection_t* connection, xcb_visualid_t id, std::uint8_t* depthOut) {
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen)) {
        for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id != id) continue;
                *depthOut = depth.data->depth;
                return visual.data;
            }
        }
    }
    return nullptr;
}

// An 8-bit channel scaled into the bits of `mask`.
std::uint32_t channel(int value, std::uint32_t mask) {
    if (!mask) return 0;
    // For 128 in mask 0xF800, shift is 11 and top is 31; (3968 + 127) / 255 gives 16, placed as
    // 0x8000. Adding 127 rounds to the nearest step.
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    return ((std::uint32_t(value) * top + 127) / 255) << shift;
}

}  // namespace

bool KeltoX11Probe::setBackground(xcb_connection_t* connection, std::uint32_t window, std::uint32_t rgb) {
    if (!connection || xcb_connection_has_error(connection)) return false;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes) return false;
    const xcb_visualid_t id = attributes->visual;
    std::free(attributes);
    std::uint8_t depth = 0;
    const xcb_visualtype_t* visual = visualOf(connection, id, &depth);
    // In the other classes a pixel is an index into a colour table, so it cannot be put together
    // from masks.
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return false;
    if (!visual->red_mask || !visual->green_mask || !visual->blue_mask) return false;
    std::uint32_t pixel = channel(int((rgb >> 16) & 0xff), visual->red_mask) |
                          channel(int((rgb >> 8) & 0xff), visual->green_mask) |
                          channel(int(rgb & 0xff), visual->blue_mask);
    // A visual deeper than its colours keeps alpha in the other bits: opaque.
    const std::uint32_t colours = visual->red_mask | visual->green_mask | visual->blue_mask;
    // A shift by 32 would be undefined, hence the separate case. With 24 colour bits, depth 32
    // adds 0xff000000 and depth 24 adds nothing.
    const std::uint32_t all = depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
    pixel |= all & ~colours;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
    // Without the flush the request could wait in XCB's buffer until after the window maps. It
    // goes unchecked, so true means sent, not accepted.
    xcb_flush(connection);
    return true;
}

}  // namespace kelto
