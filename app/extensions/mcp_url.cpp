/*
 * Takes addresses apart from their raw text, with QUrl used to check validity and supply the
 * scheme. acceptable decides on the parts split returns, whereas queryValues scans the text by
 * itself and does not need a valid address.
 */
#include "app/extensions/mcp_url.h"

#include <QUrl>

namespace kelto::mcpurl {

std::optional<Address> split(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return std::nullopt;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // The scheme's colon must be followed by "//", so "mailto:a" yields nothing although QUrl can
    // parse it.
    if (colon <= 0 || url.mid(colon + 1, 2) != QLatin1String("//")) return std::nullopt;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#')) {
        ++end;
    }
    QString authority = url.mid(start, end - start);
    Address address;
    address.scheme = parsed.scheme().toLower();
    address.fragment = url.indexOf(QLatin1Char('#')) >= 0 || parsed.hasFragment();
    // The host starts after the last "@"; user information is only flagged, not kept.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        // "@" alone, with an empty user, still carries user information.
        address.userInfo = true;
        authority = authority.mid(at + 1);
    }
    QString host = authority;
    // Colons inside the brackets belong to the address, so a port is looked for only after "]":
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) return std::nullopt;
        host = authority.left(close + 1);
        const QString rest = authority.mid(close + 1);
        if (rest.startsWith(QLatin1Char(':'))) address.port = rest.mid(1);
    } else {
        const qsizetype portColon = authority.indexOf(QLatin1Char(':'));
        if (portColon >= 0) {
            host = authority.left(portColon);
            address.port = authority.mid(portColon + 1);
        }
    }
    address.host.reserve(host.size());
    // Only A to Z are shifted, by 32 ('M' 77 becomes 'm' 109); other characters stay as written.
    for (const QChar c : host) {
        address.host += (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
    }
    if (address.host.isEmpty() || parsed.host().isEmpty()) return std::nullopt;
    return address;
}

bool acceptable(const QString& url) {
    const auto address = split(url);
    if (!address || address->userInfo || address->fragment) return false;
    if (address->scheme == QLatin1String("https")) return true;
    if (address->scheme != QLatin1String("http")) return false;
    const QString& h = address->host;
    return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           h == QLatin1String("[::1]");
}

// For "?a=1%202&b" the list is "1%202", "1 2" and an empty text: the decoded form is added only
// when it differs, and a pair without "=" counts as an empty value.
QStringList queryValues(const QString& url) {
    QStringList values;
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0) return values;
    qsizetype end = url.indexOf(QLatin1Char('#'), question);
    if (end < 0) end = url.size();
    const QString query = url.mid(question + 1, end - question - 1);
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString raw = eq < 0 ? QString() : pair.mid(eq + 1);
        values << raw;
        // Plus signs are turned into spaces before decoding, so that an encoded "%2B" still ends
        // up as a plus: "a+b%2Bc" becomes "a b+c".
        QByteArray bytes = raw.toUtf8();
        bytes.replace('+', ' ');
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
        if (decoded != raw) values << decoded;
    }
    return values;
}

}  // namespace kelto::mcpurl
