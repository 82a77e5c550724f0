/*
 * Answers one JSON request about the desktop's windows: status, permission, listing, validation,
 * or a PNG capture with its recognised text. handle parses the request and passes it to answer,
 * and the exceptions thrown on the way become error answers with exit code 1. The session is
 * checked before and after each window listing, because it can change meanwhile. A capture
 * compares the window again after the grab, and its file stays on disk only when every later step
 * succeeds.
 */
#include "tools/kelto_desktop_capture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImageWriter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/clock.h"
#include "tools/kelto_tool_json.h"
#include "tools/kelto_tool_paths.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

CaptureError::CaptureError(const QString& code) : Failure(code, code) {}

namespace {

// As this never returns, callers may use an optional or a pointer right after rejecting its empty
// case.
[[noreturn]] void reject(const char* code) { throw CaptureError(QLatin1String(code)); }

// A whole JSON number within [min, max]; Booleans and other types are none.
std::optional<qint64> wholeNumber(const Json& request, const char* key, qint64 min, qint64 max) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_number()) return std::nullopt;
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // 18446744073709551615 as signed would give -1. Only max is compared here, so callers pass a
    // min of zero or less.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(max)) return std::nullopt;
        return qint64(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < min || v > max) return std::nullopt;
        return v;
    }
    const double v = it->get<double>();
    // A float counts when it has no fraction: 5.0 gives 5, while 5.5 gives none. The range test
    // comes before the cast, which would be undefined for a value that doesn't fit.
    if (!std::isfinite(v) || v < double(min) || v > double(max) || v != std::floor(v)) return std::nullopt;
    return qint64(v);
}

Json number(double value) {
    // Whole values are written without a fraction, so 100.0 becomes 100 and 100.5 stays as it is.
    // The bound lies below 2^53, where each whole double converts exactly.
    if (value == std::floor(value) && std::abs(value) < 9.0e15) return Json(std::int64_t(value));
    return Json(value);
}

// Composing first gives an accented letter one key whether it came as a single character or as a
// letter with a combining mark. The order is then that of the UTF-8 bytes.
std::string sortKey(const QString& name) { return name.normalized(QString::NormalizationForm_C).toStdString(); }

// The result points into the vector, so the vector must outlive it unchanged.
const DesktopWindow* findWindow(const std::vector<DesktopWindow>& windows, quint32 id) {
    for (const auto& w : windows) {
        if (w.windowId == id) return &w;
    }
    return nullptr;
}

// The capture file, removed again unless the request succeeds.
class OwnedFile {
public:
    explicit OwnedFile(QByteArray path) : m_path(std::move(path)) {}
    ~OwnedFile() {
        if (m_fd >= 0) ::close(m_fd);
        // The file is removed only if create made it; one that was already at the path is never
        // deleted.
        if (m_owned) ::unlink(m_path.constData());
    }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    // Created private and exclusive: no other program can read another
    // application's pixels meanwhile, and nothing at the path is followed or replaced.
    void create(const QByteArray& bytes) {
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), decoded(), errno);
        // Set before the first write, so that a partly written file is removed as well.
        m_owned = true;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            // A write may take only part of the bytes, hence the loop. A return of 0 sets no
            // errno, so EIO is reported in its place.
            if (n <= 0) {
                throw FileSystemError::fromErrno(QStringLiteral("Cannot write to file"), decoded(),
                                                 n < 0 ? errno : EIO);
            }
            done += n;
        }
        // The umask can take bits away from the mode given to open, so it is set again exactly.
        if (::fchmod(m_fd, 0600) != 0) {
            throw FileSystemError::fromErrno(QStringLiteral("Cannot set the file's permissions"), decoded(), errno);
        }
    }

    // What the file holds, read back through the descriptor that wrote it.
    QByteArray readBack() const {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), decoded(), errno);
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            // pread takes its own offset. After writing, the descriptor stands at the end of the
            // file, where a plain read would return nothing.
            const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), decoded(), n < 0 ? errno : EIO);
            done += n;
        }
        return bytes;
    }

    // Called as the last step of a successful capture; until then the destructor removes the file
    // on each way out.
    void keep() { m_owned = false; }

private:
    QString decoded() const { return QFile::decodeName(m_path); }
    QByteArray m_path;
    int m_fd = -1;
    bool m_owned = false;
};

}  // namespace

KeltoDesktopCapture::KeltoDesktopCapture(KeltoSessionSource& session, KeltoWindowSource& windows,
                                         KeltoTextRecogniser& recogniser, QString ownBundleId)
    : m_session(session), m_windows(windows), m_recogniser(recogniser), m_ownBundleId(std::move(ownBundleId)) {}

KeltoDesktopCapture::Answer KeltoDesktopCapture::handle(const QList<QByteArray>& arguments) {
    try {
        // The only argument is the request text itself, and it must be valid UTF-8 before it is
        // parsed.
        if (arguments.size() != 1 || text::firstInvalidUtf8(arguments.first()) >= 0) reject("invalid_request");
        Json request;
        try {
            request = parseJson(arguments.first());
        } catch (const JsonFormatError& e) {
            // Text that is not JSON is answered with capture_failed and the parser's message,
            // unlike the bare invalid_request given for JSON of the wrong shape.
            throw Failure(QStringLiteral("capture_failed"), e.message());
        }
        // A top-level fragment is no request text at all.
        if (!request.is_object() && !request.is_array()) {
            throw Failure(QStringLiteral("capture_failed"),
                          QStringLiteral("The request is not a JSON object or array."));
        }
        // A top-level array passes the test above and is turned away here, so [] gives
        // invalid_request while 5 gives capture_failed.
        if (!request.is_object() || !request.contains("operation") || !request.at("operation").is_string()) {
            reject("invalid_request");
        }
        return {answer(request), 0};
    } catch (const CaptureError& e) {
        // CaptureError is a Failure too, so its handler has to stand first. It answers with the
        // code alone, whereas the others add a message.
        return {Json{{"ok", false}, {"error", qStringToJson(e.code())}}, 1};
    } catch (const Failure& e) {
        return {Json{{"ok", false}, {"error", "capture_failed"}, {"message", qStringToJson(e.toString())}}, 1};
    } catch (const std::exception& e) {
        return {Json{{"ok", false}, {"error", "capture_failed"}, {"message", e.what()}}, 1};
    }
}

void KeltoDesktopCapture::requireActiveSession() {
    if (const auto code = KeltoDesktopSession::current(m_session).errorCode()) throw CaptureError(*code);
}

// Both permissions are asked for anew on each call, so the answer to request_permission shows
// their state after the request.
Json KeltoDesktopCapture::statusFields() {
    return Json{{"ok", true},
                {"screen_recording", m_windows.screenRecordingAllowed()},
                {"accessibility", m_windows.accessibilityTrusted()},
                {"supported", true},
                {"target_identity_version", 1}};
}

std::vector<DesktopWindow> KeltoDesktopCapture::candidates(const std::vector<DesktopWindow>& all) const {
    std::vector<DesktopWindow> kept;
    for (const auto& w : all) {
        // Windows without an owner are dropped here, which is why answer and capture use the owner
        // of a chosen window without testing it. Windows of this application itself are left out
        // as well.
        if (w.layerZero && w.owner && w.owner->bundleId != m_ownBundleId) kept.push_back(w);
    }
    return kept;
}

Json KeltoDesktopCapture::metadata(const DesktopWindow& window) {
    Json record{{"window_id", std::uint64_t(window.windowId)},
                {"pid", std::int64_t(window.owner ? window.owner->pid : 0)},
                {"bundle_id", qStringToJson(window.owner ? window.owner->bundleId : QString())},
                {"app_name", qStringToJson(window.owner ? window.owner->appName : QString())},
                {"title", qStringToJson(window.title.value_or(QString()))},
                {"on_screen", window.onScreen},
                {"bounds", Json{{"x", number(window.bounds.x())},
                                {"y", number(window.bounds.y())},
                                {"width", number(window.bounds.width())},
                                {"height", number(window.bounds.height())}}}};
    if (window.owner) {
        // When no identity can be had the key is left out instead of set to null; answer and
        // capture both rely on its absence.
        if (const auto identity = m_windows.processIdentity(window.owner->pid)) {
            record["process_identity"] = qStringToJson(*identity);
        }
    }
    return record;
}

Json KeltoDesktopCapture::answer(const Json& request) {
    const std::string operation = request.at("operation").get<std::string>();
    // The status and permission operations come before the session check, so they also answer
    // while the session is inactive.
    if (operation == "session_status") return KeltoDesktopSession::current(m_session).response();
    if (operation == "status") return statusFields();
    if (operation == "request_permission") {
        if (!m_windows.screenRecordingAllowed()) m_windows.requestScreenRecording();
        return statusFields();
    }

    requireActiveSession();
    if (!m_windows.screenRecordingAllowed()) reject("screen_recording_required");
    const std::vector<DesktopWindow> listed = m_windows.windows();
    // If the session became inactive during the listing, the list is discarded.
    requireActiveSession();
    const std::vector<DesktopWindow> windows = candidates(listed);

    if (operation == "list_windows") {
        std::vector<std::pair<std::string, Json>> records;
        for (const auto& w : windows) {
            // The minimum size applies to the listing only; a smaller window can still be
            // validated or captured by its id.
            if (w.bounds.width() >= kListMinWidth && w.bounds.height() >= kListMinHeight) {
                records.emplace_back(sortKey(w.owner->appName), metadata(w));
            }
        }
        // Only the names are compared, and the stable sort keeps windows of the same application
        // in the order the source gave.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Json list = Json::array();
        for (auto& r : records) list.push_back(std::move(r.second));
        return Json{{"ok", true}, {"windows", std::move(list)}};
    }
    // An unknown operation ends here, after the session and permission checks, with the same code
    // as a window that is gone.
    if (operation != "validate_window" && operation != "capture_window") reject("desktop_window_changed");

    // These are the ranges of an unsigned and a signed 32-bit integer, so the cast of windowId
    // below loses nothing. A missing or out-of-range value is treated like a changed window.
    const auto windowId = wholeNumber(request, "window_id", 0, 4294967295LL);
    const auto pid = wholeNumber(request, "pid", -2147483648LL, 2147483647LL);
    const auto bundleId = jsonread::optString(request, "bundle_id");
    if (!windowId || !pid || !bundleId) reject("desktop_window_changed");
    const DesktopWindow* window = findWindow(windows, quint32(*windowId));
    // An id alone is not proof, as it may have passed to another window; process and bundle must
    // match what the caller saw.
    if (!window || window->owner->pid != *pid || window->owner->bundleId != *bundleId) reject("desktop_window_changed");

    Json target = metadata(*window);
    const auto requireIdentity = request.find("require_process_identity");
    // Only a literal true makes the identity compulsory; any other value is ignored.
    if (requireIdentity != request.end() && requireIdentity->is_boolean() && requireIdentity->get<bool>() &&
        !target.contains("process_identity")) {
        reject("desktop_process_identity_unavailable");
    }
    if (request.contains("process_identity")) {
        const Json& given = request.at("process_identity");
        // An identity that is given must match the current one. An empty or non-string value is
        // refused instead of being treated as not given.
        if (!given.is_string() || given.get<std::string>().empty() || !target.contains("process_identity") ||
            target.at("process_identity") != given) {
            reject("desktop_window_changed");
        }
    }
    if (operation == "validate_window") return Json{{"ok", true}, {"target", std::move(target)}};
    return capture(request, *window, std::move(target));
}

Json KeltoDesktopCapture::capture(const Json& request, const DesktopWindow& window, Json target) {
    const auto path = jsonread::optString(request, "path");
    if (!path || !path->startsWith(QLatin1Char('/')) || !path->endsWith(QLatin1String(".png"))) {
        reject("invalid_capture_path");
    }
    const QByteArray nativePath = QFile::encodeName(*path);
    struct stat existing {};
    // Refuses an existing file before any costly work. The exclusive open in create settles it
    // later, should something appear at the path in between.
    if (::stat(nativePath.constData(), &existing) == 0) reject("invalid_capture_path");
    // The recogniser's models load while the window is grabbed, checked and written.
    m_recogniser.prepare();

    const QSize size = captureSize(window.bounds.width(), window.bounds.height());
    QImage image = m_windows.capture(window);
    // captureSize already carries the window's proportions, so the aspect ratio need not be kept
    // again.
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    requireActiveSession();
    // This list is not passed through candidates, so the owner has to be tested before it is used.
    const std::vector<DesktopWindow> again = m_windows.windows();
    requireActiveSession();
    const DesktopWindow* now = findWindow(again, window.windowId);
    const qint32 pid = window.owner->pid;
    // The title is compared as well, so a window that changed its title during the grab is
    // rejected even though its process is the same.
    if (!now || !now->owner || now->owner->pid != pid || now->owner->bundleId != window.owner->bundleId ||
        now->title != window.title) {
        reject("desktop_window_changed");
    }
    {
        const auto identity = m_windows.processIdentity(now->owner->pid);
        const auto before = target.find("process_identity");
        // The identity must be equal before and after, or absent both times. One that appeared or
        // vanished in between counts as a change.
        const bool same =
            identity ? before != target.end() && *before == qStringToJson(*identity) : before == target.end();
        if (!same) reject("desktop_window_changed");
    }

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Qt maps 20 to zlib's fastest level: a screen of text compresses as
        // well and the encoding takes a third of the default's time.
        writer.setCompression(20);
        // A failed write can leave part of an image behind; clearing it lets the one test below
        // cover failure and empty output alike.
        if (!writer.write(image)) png.clear();
    }
    if (png.isEmpty()) reject("png_encode_failed");

    // Folders are made only once the image is encoded, so the failures above leave nothing on
    // disk.
    toolpaths::makeFolders(QFileInfo(*path).absolutePath());
    // From here on, any exception removes the file again through the destructor.
    OwnedFile file(nativePath);
    file.create(png);

    const QDateTime writtenAt = QDateTime::fromMSecsSinceEpoch(Clock::current().epochMillis(), Qt::UTC);
    target["captured_at"] = qStringToJson(writtenAt.toString(Qt::ISODate));
    // Taken after the scaling, so these are the dimensions of the image in the file.
    target["pixel_width"] = image.width();
    target["pixel_height"] = image.height();

    try {
        // The text is recognised from the bytes in the file, not from the image in memory, so it
        // describes what the caller will find there.
        const QString text = m_recogniser.recognise(file.readBack());
        target["visible_text"] = qStringToJson(cutGraphemes(text, kVisibleTextMax));
        target["text_source"] = "local_ocr_untrusted";
    } catch (const CaptureError&) {
        throw;
    } catch (const FileSystemError&) {
        throw;
    } catch (const Failure& e) {
        // A failed recognition does not fail the capture: the picture is still delivered, with
        // empty text and the reason beside it. Rejections and file errors are passed on above and
        // do end the request.
        target["visible_text"] = "";
        target["text_source"] = "ocr_unavailable";
        target["text_error"] = qStringToJson(e.message());
    }

    // Recognition takes time, so the session is checked once more. This must come before keep, or
    // the file would remain after a refused request.
    requireActiveSession();
    file.keep();
    return Json{{"ok", true}, {"path", qStringToJson(*path)}, {"target", std::move(target)}};
}

QSize KeltoDesktopCapture::captureSize(double width, double height) {
    const double longer = std::max(width, height);
    // The longer edge is brought down to kMaxEdgePixels, but the scale never exceeds
    // kMaxPixelsPerPoint, so small windows are not blown up to the edge limit. The test for zero
    // avoids a division by zero.
    const double scale = longer > 0 ? std::min(kMaxEdgePixels / longer, kMaxPixelsPerPoint) : kMaxPixelsPerPoint;
    // Rounding down keeps both edges within the limit, and the floor of 1 means that even an empty
    // window gives a 1 by 1 image.
    return QSize(std::max(1, int(std::floor(width * scale))), std::max(1, int(std::floor(height * scale))));
}

// Counts what a reader sees as characters: a letter with a combining accent is one and is never
// split. With max 2, "abc" becomes "ab"; a text with fewer clusters than max comes back whole,
// because the finder returns -1 at its end.
QString KeltoDesktopCapture::cutGraphemes(const QString& text, int max) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while (count < max) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        at = next;
        ++count;
    }
    return text.left(at);
}

void KeltoDesktopCapture::emitAnswer(const Json& object, int fd) { tooljson::writeLine(object, fd); }

}  // namespace kelto
