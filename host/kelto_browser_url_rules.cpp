/*
 * Decides which addresses a tab may open and recognises the office host page. allowed judges by
 * scheme and sends file URLs to insideRoot, which resolves links before it compares, so the root
 * it is given must have come through fileRootFor. officeOrigin turns text into an accepted origin,
 * and officeHostMatches holds a page against such an origin. Nothing is stored, but path answers
 * depend on what exists on disk at the time of the call.
 */
#include "host/kelto_browser_url_rules.h"

#include <QDir>
#include <QFileInfo>

namespace kelto::browserurl {

QString resolvedPath(const QString& path) {
    QString clean = QDir::cleanPath(path);
    // Resolve the longest existing prefix, so a link in the middle counts
    // even when the file itself does not exist yet.
    QString existing = clean;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return clean;
        // With /a/link pointing to /b and new missing, /a/link/new/x.txt collects /x.txt, then
        // /new/x.txt, and ends as /b/new/x.txt.
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return clean;
    return QDir::cleanPath(canonical + rest);
}

std::optional<QString> fileRootFor(const QString& root) {
    if (root.isEmpty()) return std::nullopt;
    return resolvedPath(root);
}

bool insideRoot(const QUrl& fileUrl, const QString& fileRoot) {
    const QString path = resolvedPath(fileUrl.path());
    if (path == fileRoot) return true;
    // The closing slash keeps /data/app2 out of the root /data/app; the root / already has it.
    const QString prefix = fileRoot.endsWith(QLatin1Char('/')) ? fileRoot : fileRoot + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool allowed(const QUrl& url, const std::optional<QString>& fileRoot) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
    }
    if (scheme == QLatin1String("about") || scheme == QLatin1String("blob") || scheme == QLatin1String("data")) {
        return true;
    }
    if (scheme == QLatin1String("file")) return fileRoot && insideRoot(url, *fileRoot);
    return false;
}

bool sameOrigin(const QUrl& url, const QUrl& origin) {
    // A URL without a port gives -1, so one that spells out :80 does not equal one that leaves it
    // out.
    return url.scheme() == origin.scheme() && url.host() == origin.host() && url.port() == origin.port();
}

bool officeHostMatches(const std::optional<QUrl>& page, const QUrl& origin) {
    if (!page || !page->isValid()) return false;
    return sameOrigin(*page, origin) && page->userName().isEmpty() && page->password().isEmpty() &&
           page->path() == QLatin1String("/kelto-office-host.html");
}

std::optional<QUrl> officeOrigin(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1")) {
        return std::nullopt;
    }
    // A missing port reads as -1 and is refused, so the port must be written out.
    if (url.port() < 1 || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    return url;
}

}  // namespace kelto::browserurl
