/*
 * Lists the windows of an X display and reads the pixels of one of them, over one XCB connection.
 * The connection opens on first use and the atoms are interned once after it; both stay in the
 * object, where windows and capture share them. windows works out the stacking order, queries each
 * window and returns DesktopWindow values. capture takes such a value but uses only its id, asking
 * the server afresh for size and position. Those two throw a Failure when the display fails them,
 * while the permission checks answer false.
 */
#include "tools/kelto_x11_window_source.h"

#include <QFile>
#include <QPainter>

#include <xcb/composite.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "engine/failure.h"
#include "tools/kelto_process_identity.h"
#include "tools/kelto_x11_probe.h"

namespace kelto {

// The class's other virtual functions are pure, so this is its one definition outside the header;
// code that derives from it must link this object.
KeltoWindowSource::~KeltoWindowSource() = default;

namespace {

[[noreturn]] void x11Failure(const QString& message) { throw Failure(QStringLiteral("x11_failed"), message); }

// Frees an xcb reply or error when it goes out of scope.
template <typename T>
struct Reply {
    // Owned: XCB hands out replies and errors as malloc blocks for the caller to free. Null means
    // that none came.
    T* value = nullptr;
    explicit Reply(T* v = nullptr) : value(v) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    // The source is emptied, or both destructors would free the same block.
    Reply(Reply&& other) noexcept : value(other.value) { other.value = nullptr; }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

// A null reply, an absent property and items of 16 or 32 bits all give an empty array. The bytes
// are copied, so they outlive the reply.
QByteArray propertyBytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// For an absent property the server sends a reply of type None, not an error, so a null test alone
// is not enough.
bool hasProperty(const xcb_get_property_reply_t* reply) { return reply && reply->type != XCB_ATOM_NONE; }

// Text properties: UTF8_STRING as UTF-8, STRING as Latin-1; a trailing NUL is dropped.
QString propertyText(const xcb_get_property_reply_t* reply, xcb_atom_t utf8) {
    QByteArray bytes = propertyBytes(reply);
    while (bytes.endsWith('\0')) bytes.chop(1);
    return reply && reply->type == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The kernel ends the name with a line feed, which trimmed removes. Empty when the file cannot be
// opened, as after the process has ended.
QString procComm(qint32 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

xcb_screen_t* screenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) return it.data;
    }
    return nullptr;
}

// Gives 0 for a depth the server does not list and leaves *pad as it was; capture then rejects the
// format, since 0 is not 32.
int bitsPerPixel(xcb_connection_t* connection, uint8_t depth, int* pad) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            *pad = it.data->scanline_pad;
            return it.data->bits_per_pixel;
        }
    }
    return 0;
}

}  // namespace

// The fields stand in the order of the names array in atoms(), which fills them by position. A new
// atom must take the same place in both.
struct KeltoX11WindowSource::Atoms {
    xcb_atom_t clientListStacking, windowType, typeNormal, typeDialog, gtkApplicationId, kdeDesktopFile, netWmName,
        utf8String, compositeManager;
};

KeltoX11WindowSource::KeltoX11WindowSource() = default;

KeltoX11WindowSource::~KeltoX11WindowSource() {
    if (m_connection) xcb_disconnect(m_connection);
}

xcb_connection_t* KeltoX11WindowSource::connection() {
    // One attempt per object: after a failure, later calls return null without trying again.
    if (!m_tried) {
        m_tried = true;
        m_connection = xcb_connect(nullptr, &m_screen);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    return m_connection;
}

xcb_connection_t* KeltoX11WindowSource::requireConnection() {
    xcb_connection_t* c = connection();
    if (!c) x11Failure(QStringLiteral("The X display cannot be opened."));
    // connection() still returns a connection that worked at first and broke later, so its state
    // is tested on each call.
    if (xcb_connection_has_error(c)) x11Failure(QStringLiteral("The connection to the X display was lost."));
    return c;
}

const KeltoX11WindowSource::Atoms& KeltoX11WindowSource::atoms() {
    if (m_atoms) return *m_atoms;
    xcb_connection_t* c = requireConnection();
    // The connection is open by now, so m_screen holds the display's screen number. Screen 0 gives
    // _NET_WM_CM_S0, the selection that a compositing manager owns.
    const QByteArray cm = "_NET_WM_CM_S" + QByteArray::number(m_screen);
    const QByteArray names[] = {"_NET_CLIENT_LIST_STACKING",
                                "_NET_WM_WINDOW_TYPE",
                                "_NET_WM_WINDOW_TYPE_NORMAL",
                                "_NET_WM_WINDOW_TYPE_DIALOG",
                                "_GTK_APPLICATION_ID",
                                "_KDE_NET_WM_DESKTOP_FILE",
                                "_NET_WM_NAME",
                                "UTF8_STRING",
                                cm};
    constexpr int count = sizeof(names) / sizeof(names[0]);
    xcb_intern_atom_cookie_t cookies[count];
    // All requests go out before the first reply is awaited, so the nine names share one round
    // trip.
    for (int i = 0; i < count; ++i) {
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(names[i].size()), names[i].constData());
    }
    xcb_atom_t values[count];
    for (int i = 0; i < count; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (!reply) x11Failure(QStringLiteral("An X atom cannot be interned."));
        values[i] = reply->atom;
    }
    // Reached only when every reply came; after a failure above, m_atoms stays empty and the next
    // call starts over.
    m_atoms = std::make_unique<Atoms>(
        Atoms{values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8]});
    return *m_atoms;
}

bool KeltoX11WindowSource::screenRecordingAllowed() { return KeltoX11Probe::screenRecording(connection(), m_screen); }

bool KeltoX11WindowSource::accessibilityTrusted() { return KeltoX11Probe::accessibility(connection()); }

std::optional<QString> KeltoX11WindowSource::processIdentity(qint32 pid) { return processIdentityOf(pid); }

std::vector<DesktopWindow> KeltoX11WindowSource::windows() {
    xcb_connection_t* c = requireConnection();
    const Atoms& a = atoms();
    xcb_screen_t* screen = screenOf(c, m_screen);
    if (!screen) x11Failure(QStringLiteral("The X screen cannot be found."));
    const xcb_window_t root = screen->root;

    // Top first: the stacking list and the tree both run bottom to top.
    std::vector<xcb_window_t> order;
    {
        Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, a.clientListStacking, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
        if (stacking && stacking->type == XCB_ATOM_WINDOW && stacking->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.value));
            // The length is in bytes and an id takes 4: 12 bytes are three windows, pushed in the
            // order 2, 1, 0.
            const int n = xcb_get_property_value_length(stacking.value) / 4;
            for (int i = n - 1; i >= 0; --i) order.push_back(ids[i]);
        } else {
            // Without a stacking list from a window manager, the direct children of the root stand
            // in.
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
            if (!tree) x11Failure(QStringLiteral("The window tree cannot be read."));
            const xcb_window_t* children = xcb_query_tree_children(tree.value);
            for (int i = xcb_query_tree_children_length(tree.value) - 1; i >= 0; --i) order.push_back(children[i]);
        }
    }

    // XCB shuts the connection down when a request needs an extension the server lacks, so its
    // presence is tested first.
    const bool hasRes = [&] {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
        return ext && ext->present;
    }();

    // Every request first, then every reply: one round trip for the whole list.
    struct Pending {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t type, gtkId, kdeFile, wmClass, netName, wmName;
        xcb_res_query_client_ids_cookie_t owner;
    };
    std::vector<Pending> pending;
    pending.reserve(order.size());
    for (const xcb_window_t w : order) {
        Pending p{};
        p.window = w;
        p.attributes = xcb_get_window_attributes(c, w);
        p.geometry = xcb_get_geometry(c, w);
        // The geometry's x and y are relative to the parent, often a window manager's frame.
        // Translating the window's own 0,0 gives its place on the root.
        p.origin = xcb_translate_coordinates(c, w, root, 0, 0);
        // One item is enough: the list of types starts with the preferred one.
        p.type = xcb_get_property(c, 0, w, a.windowType, XCB_ATOM_ATOM, 0, 1);
        // Lengths count units of 4 bytes, so 1024 allows 4096 bytes. Any type is accepted, because
        // propertyText picks the decoding by the type that comes back.
        p.gtkId = xcb_get_property(c, 0, w, a.gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        p.kdeFile = xcb_get_property(c, 0, w, a.kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        p.wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        p.netName = xcb_get_property(c, 0, w, a.netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        p.wmName = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        if (hasRes) {
            // Any resource id of a client identifies that client, so the window's id will do.
            // Without the extension the cookie stays zero and no reply is asked for.
            xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            p.owner = xcb_res_query_client_ids(c, 1, &spec);
        }
        pending.push_back(p);
    }

    std::vector<DesktopWindow> result;
    result.reserve(pending.size());
    for (const Pending& p : pending) {
        // Every reply is fetched before the window may be skipped, or it would stay queued in the
        // connection. Passing nullptr drops the error, and a failed request shows only as a null
        // reply.
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, p.type, nullptr));
        Reply<xcb_get_property_reply_t> gtkId(xcb_get_property_reply(c, p.gtkId, nullptr));
        Reply<xcb_get_property_reply_t> kdeFile(xcb_get_property_reply(c, p.kdeFile, nullptr));
        Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, p.wmClass, nullptr));
        Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(c, p.netName, nullptr));
        Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(c, p.wmName, nullptr));
        Reply<xcb_res_query_client_ids_reply_t> owner(hasRes ? xcb_res_query_client_ids_reply(c, p.owner, nullptr)
                                                             : nullptr);
        // Gone meanwhile, or input only: nothing to show.
        if (!attributes || !geometry || !origin || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;

        DesktopWindow window;
        window.windowId = p.window;
        // Viewable means that the window and all its ancestors are mapped; it may still be covered
        // or lie beyond the screen's edge.
        window.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.bounds = QRectF(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // A window that states no type counts as normal.
        bool normalType = true;
        if (hasProperty(type.value) && type->format == 32 && xcb_get_property_value_length(type.value) >= 4) {
            const xcb_atom_t first = *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.value));
            normalType = first == a.typeNormal || first == a.typeDialog;
        }
        // Override-redirect windows, such as menus and tooltips, bypass the window manager.
        window.layerZero = !attributes->override_redirect && normalType;
        // _NET_WM_NAME wins whenever it exists, even when empty. With neither property the title
        // stays unset.
        if (hasProperty(netName.value)) {
            window.title = propertyText(netName.value, a.utf8String);
        } else if (hasProperty(wmName.value)) {
            window.title = propertyText(wmName.value, a.utf8String);
        }

        std::optional<qint32> pid;
        if (owner) {
            xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(owner.value);
            for (; it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    pid = qint32(*xcb_res_client_id_value_value(it.data));
                    break;
                }
            }
        }
        // A window whose process is unknown is still listed, with no owner.
        if (pid) {
            DesktopWindowOwner o;
            o.pid = *pid;
            // WM_CLASS holds the instance and then the class, each NUL-terminated.
            const QList<QByteArray> classParts = propertyBytes(wmClass.value).split('\0');
            // "xterm", NUL, "XTerm", NUL splits into three parts, of which part 1 is the class
            // XTerm. A value without a NUL gives one part, and the class name stays empty.
            const QString className = classParts.size() >= 2 ? QString::fromLatin1(classParts[1]) : QString();
            const QString gtk = propertyText(gtkId.value, a.utf8String);
            const QString kde = propertyText(kdeFile.value, a.utf8String);
            // An id set through KeltoX11Probe::setApplicationId is read here as gtk and so goes
            // before the other two.
            o.bundleId = !gtk.isEmpty() ? gtk : !kde.isEmpty() ? kde : className;
            o.appName = !className.isEmpty() ? className : procComm(*pid);
            window.owner = o;
        }
        result.push_back(std::move(window));
    }
    return result;
}

// Reads the window's off-screen pixmap when a compositing manager runs, and the window itself when
// none does or the pixmap cannot be named. The image has the window's present size, which may
// differ from target.bounds.
QImage KeltoX11WindowSource::capture(const DesktopWindow& target) {
    xcb_connection_t* c = requireConnection();
    const Atoms& a = atoms();
    xcb_screen_t* screen = screenOf(c, m_screen);
    if (!screen) x11Failure(QStringLiteral("The X screen cannot be found."));
    const xcb_window_t window = target.windowId;

    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
    if (!geometry || !origin) x11Failure(QStringLiteral("The window no longer exists."));
    const int width = geometry->width;
    const int height = geometry->height;

    Reply<xcb_get_selection_owner_reply_t> manager(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a.compositeManager), nullptr));
    const bool composited = manager && manager->owner != XCB_NONE && [&] {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
        return ext && ext->present;
    }();

    // The part of the window to read and where it lands in the image: a
    // window pixmap holds all of it; a window read directly only what lies on
    // the screen (the rest stays black).
    xcb_drawable_t drawable = window;
    xcb_pixmap_t pixmap = XCB_NONE;
    QRect source(0, 0, width, height);
    if (composited) {
        // A client has to announce its Composite version before it uses the extension; naming a
        // window's pixmap came with 0.2.
        Reply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
        pixmap = xcb_generate_id(c);
        // Checked, because naming fails for a window that is not viewable; the direct read below
        // then takes over.
        Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap)));
        if (error) {
            // The id names nothing on the server, so it must not be freed later. None also selects
            // the direct read.
            pixmap = XCB_NONE;
        } else {
            drawable = pixmap;
        }
    }
    if (pixmap == XCB_NONE) {
        // GetImage fails for a part of a window beyond the screen, hence the clipping. A 100×50
        // window at -20,10 on a 1920×1080 screen leaves 0,10 with 80×50, and source becomes 20,0
        // with 80×50 in the window's own coordinates.
        const QRect onScreen = QRect(origin->dst_x, origin->dst_y, width, height)
                                   .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        if (onScreen.isEmpty()) x11Failure(QStringLiteral("The window is not on the screen."));
        source = onScreen.translated(-origin->dst_x, -origin->dst_y);
    }

    xcb_generic_error_t* rawError = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(source.x()), int16_t(source.y()),
                      uint16_t(source.width()), uint16_t(source.height()), ~0u),
        &rawError));
    Reply<xcb_generic_error_t> error(rawError);
    // Freed before the check below, which may throw; the pixels are already in the reply.
    if (pixmap != XCB_NONE) xcb_free_pixmap(c, pixmap);
    if (!image || error) x11Failure(QStringLiteral("The window's pixels cannot be read."));

    int pad = 32;
    const int bpp = bitsPerPixel(c, image->depth, &pad);
    // The bytes go to QImage unconverted, so only a layout that it can take as it is gets through.
    if (bpp != 32 || xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        x11Failure(QStringLiteral("The window's pixel format is not supported."));
    }
    // Rows are padded to a multiple of pad bits. With 101 pixels, 32 bits each and pad 32, 3232
    // bits are already a multiple, which makes 404 bytes.
    const int stride = ((source.width() * bpp + pad - 1) / pad) * pad / 8;
    // QImage trusts the size it is given and would read past the end of a shorter reply.
    if (xcb_get_image_data_length(image.value) < stride * source.height()) {
        x11Failure(QStringLiteral("The window's pixels are incomplete."));
    }
    // part only borrows the reply's memory. Depth 32 carries alpha; at other depths the top byte
    // means nothing and is ignored.
    const QImage part(xcb_get_image_data(image.value), source.width(), source.height(), stride,
                      image->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The copy owns its pixels, while part would point at freed memory once image goes out of
    // scope.
    if (source == QRect(0, 0, width, height)) return part.copy();
    QImage whole(width, height, part.format());
    whole.fill(Qt::black);
    QPainter painter(&whole);
    // Puts the visible part back at its place in the window: in the example above at 20,0, with
    // the 20 columns to its left still black.
    painter.drawImage(source.topLeft(), part);
    painter.end();
    return whole;
}

}  // namespace kelto
