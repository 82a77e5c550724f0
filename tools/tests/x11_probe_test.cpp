/*
 * Checks against a live X server that KeltoX11Probe::setBackground changes what the server itself
 * paints into a window. For each visual and colour the test creates a window without a background,
 * sets one, maps and clears the window, then reads a pixel back. The order matters, since clearing
 * paints with whatever background is set at that moment. Calls that cannot succeed must return
 * false.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/kelto_x11_probe.h"

namespace kelto {
namespace {

struct Visual {
    xcb_visualid_t id;
    std::uint8_t depth;
};

// The screen's own visual, and a 32-bit one (colours and alpha) when the
// server has one.
std::vector<Visual> visualsOf(const xcb_screen_t* screen) {
    // The root visual always comes first, so the result has one entry, or two when a 32-bit
    // true-colour visual exists.
    std::vector<Visual> out{{screen->root_visual, screen->root_depth}};
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                out.push_back({v.data->visual_id, 32});
                return out;
            }
        }
    }
    return out;
}

// What the server fills a window with, read back where nothing was painted.
TEST(X11Probe, TheServerFillsAWindowWithTheBackgroundGiven) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(connection)) << "needs an X server";
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // xcb_connect reports the screen number taken from the display name, and the iterator has to
    // be stepped that far.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    for (const Visual& visual : visualsOf(screen)) {
        for (const std::uint32_t rgb : {0x336699u, 0xF4F1EAu, 0x000000u}) {
            SCOPED_TRACE(testing::Message() << "depth " << int(visual.depth) << " colour " << std::hex << rgb);
            const xcb_colormap_t colormap = xcb_generate_id(connection);
            xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual.id);
            const xcb_window_t window = xcb_generate_id(connection);
            // No background of its own (as Qt makes its windows): unpainted
            // parts would show whatever lay there.
            const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, 1, colormap};
            // The values must follow the mask bits from lowest to highest: pixmap, border,
            // override-redirect, colormap. A window whose depth differs from its parent's needs
            // its own border pixel and a colormap of its visual, or the server refuses it with a
            // match error. Override-redirect keeps a window manager from delaying or moving the
            // map.
            xcb_create_window(connection, visual.depth, window, screen->root, 0, 0, 64, 48, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
                              XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                              values);
            ASSERT_TRUE(KeltoX11Probe::setBackground(connection, window, rgb));
            xcb_map_window(connection, window);
            // Zero width and height extend the cleared area to the window's edges.
            xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
            // Waiting for this reply also means the server has handled the requests sent before
            // it. The reply is null if the window is not viewable.
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 10, 10, 1, 1, ~0u), nullptr);
            ASSERT_NE(image, nullptr);
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
            std::free(image);
            // At depth 32 the top byte is alpha and must be opaque, so 0x336699 is expected as
            // 0xFF336699. Otherwise that byte carries no colour and is masked off.
            const std::uint32_t expected = visual.depth == 32 ? (0xFF000000u | rgb) : rgb;
            const std::uint32_t mask = visual.depth == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
            EXPECT_EQ(pixel & mask, expected);
            xcb_destroy_window(connection, window);
            xcb_free_colormap(connection, colormap);
        }
    }
    // A window id that does not exist has to come back as false, which takes an answer from the
    // server and not just a queued request.
    EXPECT_FALSE(KeltoX11Probe::setBackground(connection, 0x7fffffffu, 0x336699u)) << "no such window";
    EXPECT_FALSE(KeltoX11Probe::setBackground(nullptr, 1, 0x336699u));
    xcb_disconnect(connection);
}

}  // namespace
}  // namespace kelto
