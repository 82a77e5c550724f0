/*
 * Answers questions about a received request by searching its target and header list on each call;
 * nothing is cached or decoded.
 */
#include "engine/http/http_request.h"

namespace kelto {

namespace {
// The path ends at the first "?" or "#", whichever comes earlier, or at the end of the target.
qsizetype endOfPath(const QByteArray& target) {
    qsizetype end = target.size();
    const qsizetype q = target.indexOf('?');
    if (q >= 0) end = q;
    const qsizetype f = target.indexOf('#');
    if (f >= 0 && f < end) end = f;
    return end;
}
}  // namespace

QByteArray HttpRequest::path() const { return target.left(endOfPath(target)); }

QByteArray HttpRequest::query() const {
    const qsizetype q = target.indexOf('?');
    if (q < 0) return {};
    qsizetype end = target.indexOf('#', q);
    if (end < 0) end = target.size();
    // For "/a?x=1#f", q is 2 and end is 6, so three bytes from index 3 give "x=1".
    return target.mid(q + 1, end - q - 1);
}

QList<QByteArray> HttpRequest::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const auto& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) values.append(h.value);
    }
    return values;
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    // The first match wins when a name is repeated; headerValues() returns them all.
    for (const auto& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) return h.value;
    }
    return std::nullopt;
}

bool HttpRequest::hasHeader(const QByteArray& name) const { return header(name).has_value(); }

bool HttpRequest::expectsContinue() const {
    // "100 Continue" came with HTTP/1.1, so an older client's Expect header is ignored.
    if (versionMajor < 1 || (versionMajor == 1 && versionMinor < 1)) return false;
    for (const auto& value : headerValues("expect")) {
        if (value.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace kelto
