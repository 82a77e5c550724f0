#pragma once

// Which addresses a browser tab may show, and the office editor's host page
// rule. Plain functions of the address, so the navigation policy, "navigate"
// and the office calls read one rule.

#include <QString>
#include <QUrl>

#include <optional>

namespace kelto::browserurl {

// A path with symbolic links resolved as far as they exist and "." and ".."
// removed; a path whose existing part cannot be resolved is only cleaned.
QString resolvedPath(const QString& path);

// The file root a "create" call's "root" gives: none for an empty text.
std::optional<QString> fileRootFor(const QString& root);

// http(s) with a host and no user or password; about, blob and data; file
// only inside `fileRoot`. Everything else is refused.
bool allowed(const QUrl& url, const std::optional<QString>& fileRoot);

// Whether a file address stays inside `fileRoot` once resolved.
bool insideRoot(const QUrl& fileUrl, const QString& fileRoot);

// The office host page of `origin`: same scheme, host and port, no user or
// password, path "/kelto-office-host.html".
bool officeHostMatches(const std::optional<QUrl>& page, const QUrl& origin);

// Same scheme, host and port (absent ports equal).
bool sameOrigin(const QUrl& url, const QUrl& origin);

// An office origin as "officeConfigure" accepts it: http://127.0.0.1:<port>
// with an empty path or "/", nothing else.
std::optional<QUrl> officeOrigin(const QString& text);

}  // namespace kelto::browserurl
