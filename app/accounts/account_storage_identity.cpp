/*
 * Reduces a server address to one canonical spelling and hashes it with provider and account id
 * into a stable key. The constructor refuses blank parts first, then canonicalises the server,
 * then hashes, so different spellings of one server share a key. Changing any step of this would
 * give existing accounts new keys and cut them off from data stored under the old ones.
 */
#include "app/accounts/account_storage_identity.h"

#include <QCryptographicHash>
#include <QUrl>

#include "engine/failure.h"
#include "engine/json.h"
#include "engine/text.h"

namespace kelto {

namespace {

[[noreturn]] void invalidServer() { throw FormatError(QStringLiteral("Invalid account server identity")); }

// Dot-segment removal of a URI path.
QString removeDotSegments(const QString& path) {
    // "/a/./b/../c" splits into "", a, ., b, .., c and comes out as "/a/c". The first, empty piece
    // stands for the leading slash and is not popped, so "/../a" gives "/a". A final dot segment
    // leaves an empty piece, so "/a/.." gives "/".
    QStringList out;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        const bool last = i == segments.size() - 1;
        if (s == QLatin1String(".")) {
            if (last) out << QString();
            continue;
        }
        if (s == QLatin1String("..")) {
            if (out.size() > 1) out.removeLast();
            if (last) out << QString();
            continue;
        }
        out << s;
    }
    return out.join(QLatin1Char('/'));
}

}  // namespace

QString canonicalAccountServer(const QString& input) {
    const QString trimmed = text::trimmed(input);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) invalidServer();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) invalidServer();
    // The encoded form gives an international host name one ASCII spelling.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) invalidServer();
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) invalidServer();
    // "user@" with an empty user still counts as user information.
    const QString authority = trimmed.mid(trimmed.indexOf(QStringLiteral("//")) + 2).section(QLatin1Char('/'), 0, 0);
    if (authority.contains(QLatin1Char('@'))) invalidServer();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    // QUrl returns an IPv6 host without its brackets; they are put back so that its colons cannot
    // be confused with the port's.
    QString out = scheme + QStringLiteral("://") +
                  (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    // Port 443 on https is dropped and 8443 is kept, so an address with the default port written
    // out matches one without it.
    if (url.port() != -1 && url.port() != defaultPort) out += QLatin1Char(':') + QString::number(url.port());
    QString path = removeDotSegments(url.path(QUrl::FullyEncoded));
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return out + path;
}

AccountStorageIdentity::AccountStorageIdentity(const QString& accountId, const QString& provider, const QString& server)
    : m_accountId(accountId), m_provider(provider) {
    // Blankness is only tested; id and provider are stored and hashed exactly as given, so
    // surrounding spaces or a change of case give another key.
    if (text::isBlank(accountId) || text::isBlank(provider)) {
        throw FormatError(QStringLiteral("Missing account storage identity"));
    }
    m_server = canonicalAccountServer(server);
    // Tag, order and JSON form are all part of the key. Quoting inside an array keeps the
    // boundaries between parts, so "ab" with "c" cannot hash like "a" with "bc".
    const Json parts = Json::array(
        {"kelto-local-account-v2", m_provider.toStdString(), m_server.toStdString(), m_accountId.toStdString()});
    m_key = QString::fromLatin1(QCryptographicHash::hash(dumpJsonBytes(parts), QCryptographicHash::Sha256).toHex());
}

}  // namespace kelto
