#include "tools/kelto_pdf_preview.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csetjmp>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <png.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "engine/text.h"
#include "tools/kelto_descriptor.h"
#include "tools/kelto_tool_json.h"

namespace kelto {

namespace {

[[noreturn]] void fail(const char* code) { throw KeltoPdfPreview::failure(QString::fromLatin1(code)); }

// A path field: a string that begins with "/" and holds no NUL.
QByteArray pathField(const Json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string()) fail("invalid_request");
    const std::string& value = it->get_ref<const std::string&>();
    if (value.empty() || value.front() != '/' || value.find('\0') != std::string::npos) fail("invalid_request");
    return QByteArray(value.data(), qsizetype(value.size()));
}

// "page": a whole number, 1 or more.
qint64 pageField(const Json& request) {
    const auto it = request.find("page");
    if (it == request.end() || !it->is_number()) fail("invalid_request");
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value < 1) fail("invalid_request");
        return qint64(std::min<std::uint64_t>(value, std::uint64_t(LLONG_MAX)));
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value < 1) fail("invalid_request");
        return value;
    }
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::floor(value) != value || value < 1) fail("invalid_request");
    // Larger than any page count: the page is unavailable, not the request invalid.
    return value >= 9.2e18 ? LLONG_MAX : qint64(value);
}

bool insideRoot(const QByteArray& file, const QByteArray& root) {
    return file.size() > root.size() + 1 && file.startsWith(root) && file.at(root.size()) == '/';
}

// The last component's extension ("" for none, or a name that only begins with a dot).
QByteArray extensionOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot + 1) : QByteArray();
}

// Reads up to `size` bytes, retrying reads a signal interrupted; stops at
// the end of the file or any other error.
QByteArray readUpTo(int fd, qint64 size) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

QByteArray openedPath(int fd) {
    char buffer[1024];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // A full buffer may have cut the path.
    if (n <= 0 || size_t(n) >= sizeof buffer) fail("read_failed");
    return QByteArray(buffer, qsizetype(n));
}

int rotationDegrees(poppler::page::orientation_enum orientation) {
    switch (orientation) {
        case poppler::page::landscape: return 90;
        case poppler::page::upside_down: return 180;
        case poppler::page::seascape: return 270;
        case poppler::page::portrait: return 0;
    }
    return 0;
}

// The longer edge becomes 1800 pixels; a small page is enlarged at most three times.
double scaleFor(double width, double height) {
    return std::min(KeltoPdfPreview::kMaxEdge / std::max(width, height), KeltoPdfPreview::kMaxScale);
}

void appendPng(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// libpng reports errors by longjmp: only plain values live in this frame.
bool writePngRows(png_structp png, png_infop info, const poppler::image& drawn, int width, int height, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // zlib's fastest level, no row filter: on text over white the quickest and
    // the smallest (Sub 14 % larger, adaptive 9 % larger and twice as slow).
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // 100 dpi, as the earlier QImage encoder wrote.
    png_set_pHYs(png, info, 3937, 3937, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const int rows = std::min(height, drawn.height());
    const int rowBytes = std::min(width, drawn.width()) * 3;
    for (int y = 0; y < height; ++y) {
        if (y < rows && rowBytes == width * 3) {
            // Poppler's rows are already R, G, B bytes.
            png_write_row(png,
                          reinterpret_cast<png_const_bytep>(drawn.const_data() + qsizetype(y) * drawn.bytes_per_row()));
            continue;
        }
        // Past what Poppler drew, the paper is white.
        std::memset(row, 0xff, size_t(width) * 3);
        if (y < rows) std::memcpy(row, drawn.const_data() + qsizetype(y) * drawn.bytes_per_row(), size_t(rowBytes));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// An 8-bit RGB PNG of exactly `size` pixels from Poppler's RGB image; empty on failure.
QByteArray encodePng(const poppler::image& drawn, QSize size) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(size_t(size.width()) * 3);
    bool written = false;
    if (info) {
        png_set_write_fn(png, &out, appendPng, nullptr);
        written = writePngRows(png, info, drawn, size.width(), size.height(), row.data());
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written ? out : QByteArray();
}

// Poppler reports damaged files on standard error; the answer already says it.
void quietPoppler(const std::string&, void*) {}

}  // namespace

KeltoPdfPreviewFailure::KeltoPdfPreviewFailure(const QString& code) : Failure(code, code) {}

KeltoPdfPreviewFailure KeltoPdfPreview::failure(const QString& code) { return KeltoPdfPreviewFailure(code); }

Json KeltoPdfPreview::status() {
    return Json{{"ok", true},
                {"schema", kSchema},
                {"engine", "core_graphics"},
                {"max_file_bytes", kMaxFileBytes},
                {"max_edge", kMaxEdge}};
}

Json KeltoPdfPreview::handle(const QList<QByteArray>& arguments) {
    try {
        if (arguments.size() != 1) fail("invalid_request");
        const QByteArray& argument = arguments.first();
        if (argument.size() > kMaxRequestBytes || text::firstInvalidUtf8(argument) >= 0) fail("invalid_request");
        Json request;
        try {
            request = parseJson(argument);
        } catch (const JsonFormatError&) {
            fail("read_failed");
        }
        if (!request.is_object()) fail("invalid_request");
        const auto operation = request.find("operation");
        if (operation == request.end() || !operation->is_string()) fail("invalid_request");
        const std::string& name = operation->get_ref<const std::string&>();
        if (name == "status") return status();
        if (name != "render") fail("invalid_request");
        const QByteArray path = pathField(request, "path");
        const QByteArray root = pathField(request, "workspace_root");
        const qint64 page = pageField(request);
        return render(QString::fromUtf8(path), QString::fromUtf8(root), page);
    } catch (const KeltoPdfPreviewFailure& e) {
        return Json{{"ok", false}, {"error", qStringToJson(e.code())}};
    } catch (const std::exception&) {
        return Json{{"ok", false}, {"error", "read_failed"}};
    }
}

QByteArray KeltoPdfPreview::normalised(const QByteArray& path) {
    const QList<QByteArray> parts = path.split('/');
    QList<QByteArray> components;
    for (const QByteArray& part : parts) {
        if (!part.isEmpty()) components << part;
    }
    // The longest prefix that exists, with its links resolved.
    QByteArray resolved;
    qsizetype kept = components.size();
    for (; kept > 0; --kept) {
        QByteArray prefix;
        for (qsizetype i = 0; i < kept; ++i) prefix += '/' + components.at(i);
        char buffer[PATH_MAX];
        if (::realpath(prefix.constData(), buffer)) {
            resolved = QByteArray(buffer);
            break;
        }
    }
    QList<QByteArray> out;
    for (const QByteArray& part : resolved.split('/')) {
        if (!part.isEmpty()) out << part;
    }
    for (qsizetype i = kept; i < components.size(); ++i) out << components.at(i);
    // Drop "." and "..", as a standardised path does.
    QList<QByteArray> clean;
    for (const QByteArray& part : out) {
        if (part == ".") continue;
        if (part == "..") {
            if (!clean.isEmpty()) clean.removeLast();
            continue;
        }
        clean << part;
    }
    if (clean.isEmpty()) return QByteArrayLiteral("/");
    QByteArray joined;
    for (const QByteArray& part : clean) joined += '/' + part;
    return joined;
}

QSize KeltoPdfPreview::pixelSize(double width, double height, int rotation) {
    const int turn = ((rotation % 180) + 180) % 180;
    const double shownWidth = turn == 90 ? height : width;
    const double shownHeight = turn == 90 ? width : height;
    const double scale = scaleFor(width, height);
    const auto edge = [scale](double points) {
        const double pixels = std::ceil(points * scale);
        return int(std::clamp(pixels, 1.0, double(kMaxEdge)));
    };
    return QSize(edge(shownWidth), edge(shownHeight));
}

Json KeltoPdfPreview::render(const QString& pathText, const QString& rootText, qint64 number) {
    const QByteArray root = normalised(rootText.toUtf8());
    const QByteArray file = normalised(pathText.toUtf8());
    if (root == "/") fail("outside_workspace");
    if (!insideRoot(file, root)) fail("outside_workspace");
    if (extensionOf(file).toLower() != "pdf") fail("outside_workspace");

    const KeltoDescriptor open(::open(file.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (open.get() < 0) fail("read_failed");
    struct stat st {};
    if (::fstat(open.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxFileBytes) {
        fail("file_size_or_type");
    }
    // The file actually opened must lie inside the root too: it may have been
    // moved or replaced since the check above.
    if (!insideRoot(normalised(openedPath(open.get())), root)) fail("outside_workspace");

    // One copy in memory serves both the digest and the document.
    const QByteArray bytes = readUpTo(open.get(), st.st_size);
    if (bytes.size() < st.st_size) fail("invalid_pdf");

    poppler::set_debug_error_function(quietPoppler, nullptr);
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!document) fail("invalid_pdf");
    if (document->is_encrypted() || document->is_locked()) fail("encrypted_pdf");
    const int pages = document->pages();
    if (pages < 1 || number > pages) fail("page_unavailable");
    const std::unique_ptr<poppler::page> page(document->create_page(int(number - 1)));
    if (!page) fail("page_unavailable");

    // Poppler's crop box is already clipped to the media box.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    if (!std::isfinite(box.width()) || !std::isfinite(box.height()) || !(box.width() > 0) || !(box.height() > 0)) {
        fail("invalid_page_size");
    }
    const int rotation = rotationDegrees(page->orientation());
    const QSize size = pixelSize(box.width(), box.height(), rotation);
    const double scale = scaleFor(box.width(), box.height());

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    // R, G, B bytes as the PNG stores them: a quarter less to draw and copy than ARGB.
    renderer.set_image_format(poppler::image::format_rgb24);
    // At 72 × s dots per inch a point is s pixels; the page's own rotation applies.
    const poppler::image drawn =
        renderer.render_page(page.get(), 72 * scale, 72 * scale, 0, 0, size.width(), size.height());
    if (!drawn.is_valid() || drawn.format() != poppler::image::format_rgb24) fail("render_failed");

    // Poppler draws exactly the pixel size asked for; over white otherwise.
    const QByteArray png = encodePng(drawn, size);
    if (png.isEmpty() || png.size() > kMaxPngBytes) fail("render_failed");

    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return Json{{"ok", true},
                {"schema", kSchema},
                {"page", number},
                {"page_count", pages},
                {"width", size.width()},
                {"height", size.height()},
                {"document_id", digest.toStdString()},
                {"png_base64", png.toBase64().toStdString()}};
}

void KeltoPdfPreview::emitAnswer(const Json& answer, int fd) { tooljson::writeLine(answer, fd); }

}  // namespace kelto
