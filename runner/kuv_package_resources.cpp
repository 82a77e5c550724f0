/*
 * Keeps a package's text files in memory and answers the web engine's requests for them. The
 * constructor picks a random host name and lets accept() fill the map from the package JSON;
 * lookups afterwards only read it. requestStarted() passes the URL to serve(), which asks owns()
 * first and then looks the path up, so a foreign or unknown address ends as "not found". The
 * scheme has to be registered before such addresses can load.
 */
#include "runner/kuv_package_resources.h"

#include <QBuffer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace kelto {

// Scripts may come from the page's own origin but not run inline, so the interface has to be added
// as a script element with a src. Styles may also be inline, and images may be data: URLs.
const char* const KuvPackageResources::kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; media-src 'self'; connect-src 'none'; frame-src 'none'; child-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

namespace {

// Checks a key part by part between slashes. "js/app.js" passes; "a//b", "a/" and "../x" fail
// because they contain an empty or dotted part.
bool usablePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    // serve() looks up the fully decoded path, so a key holding '%' could be confused with an
    // encoded one.
    if (path.find('\\') != std::string::npos || path.find('%') != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        // For the last part `end` is npos and substr() cuts the oversized length down to what is
        // left. For "a/" the second `start` is 2, the string's length, which is still allowed and
        // gives the empty part refused below.
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return path != "index.html";
}

}  // namespace

void registerJorvKuvScheme() {
    QWebEngineUrlScheme scheme(KuvPackageResources::kScheme);
    // Host syntax makes the host part of the origin, so the random host of each object separates
    // its page from the others.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// QUrl gives hosts back in lower case and owns() compares exactly, so the origin must be lower
// case too.
KuvPackageResources::KuvPackageResources(const Json& package, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_origin(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()) {
    accept(package);
}

KuvPackageResources::~KuvPackageResources() = default;

void KuvPackageResources::accept(const Json& package) {
    QString title = QStringLiteral("Tarsk App");
    if (package.is_object()) {
        const auto titleIt = package.find("title");
        if (titleIt != package.end() && titleIt->is_string())
            title = jsonToQString(titleIt->get_ref<const std::string&>());
        const auto assetsIt = package.find("assets");
        if (assetsIt != package.end() && assetsIt->is_object()) {
            // One value that is not text makes the whole map unusable.
            bool usable = true;
            for (const auto& [path, text] : assetsIt->items()) {
                if (!text.is_string()) {
                    usable = false;
                    break;
                }
            }
            qint64 total = 0;
            for (const auto& [path, text] : assetsIt->items()) {
                if (!usable) break;
                if (!usablePath(path)) continue;
                const auto& bytes = text.get_ref<const std::string&>();
                total += qint64(bytes.size());
                // Exactly 25,165,824 bytes still pass. One byte more drops the assets stored so
                // far as well, so a package is never served in part because of its size.
                if (total > kMaxAssetBytes) {
                    m_assets.clear();
                    break;
                }
                m_assets.insert(QString::fromStdString(path), QByteArray(bytes.data(), qsizetype(bytes.size())));
            }
        }
    }
    // Comes after the size check and outside its count, so the index page exists even when the
    // assets were refused.
    m_assets.insert(QStringLiteral("index.html"), indexPage(title));
}

bool KuvPackageResources::owns(const QUrl& url) const {
    return m_active && url.isValid() && url.scheme() == QLatin1String(kScheme) && url.host() == m_origin &&
           url.userName().isEmpty() && url.password().isEmpty() && url.port() == -1;
}

QUrl KuvPackageResources::indexUrl() const {
    return QUrl(QLatin1String(kScheme) + QStringLiteral("://") + m_origin + QStringLiteral("/index.html"));
}

std::optional<KuvPackageResources::Asset> KuvPackageResources::serve(const QUrl& url) const {
    // A URL with a query is refused, even if its path names a stored asset.
    if (!owns(url) || url.hasQuery()) return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // Keys have no leading slash: "/js/app.js" is looked up as "js/app.js".
    const auto it = m_assets.constFind(path.mid(1));
    if (it == m_assets.constEnd()) return std::nullopt;
    return Asset{mimeTypeOf(path) + "; charset=utf-8", *it};
}

QByteArray KuvPackageResources::mimeTypeOf(const QString& path) {
    // Looks at the last path part alone, so the dot in "v1.2/readme" is not taken for an
    // extension.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension == QLatin1String("html")) return "text/html";
    if (extension == QLatin1String("js")) return "text/javascript";
    if (extension == QLatin1String("css")) return "text/css";
    if (extension == QLatin1String("svg")) return "image/svg+xml";
    if (extension == QLatin1String("json")) return "application/json";
    return "text/plain";
}

QString KuvPackageResources::escapeTitle(const QString& title) {
    QString escaped = title;
    // The ampersand goes first; otherwise the "&lt;" made from "<" would turn into "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

// The policy stands ahead of the stylesheet link because a meta policy does not cover what comes
// before it. The page holds no script of its own, just the empty "app" element.
QByteArray KuvPackageResources::indexPage(const QString& title) {
    QByteArray page;
    page += "<!doctype html><html><head><meta charset=\"utf-8\">";
    page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += kContentSecurityPolicy;
    page += "\"><title>";
    page += escapeTitle(title).toUtf8();
    page += "</title><link rel=\"stylesheet\" href=\"style.css\"></head><body><main id=\"app\"></main></body></html>";
    return page;
}

void KuvPackageResources::requestStarted(QWebEngineUrlRequestJob* job) {
    const auto asset = serve(job->requestUrl());
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer; the bytes are shared with the map, not copied.
    auto* buffer = new QBuffer(job);
    buffer->setData(asset->bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(asset->contentType, buffer);
}

}  // namespace kelto
