#pragma once

// One HTTP/1.1 request as a loopback server received it. The head (method,
// target, version, headers) is complete before the body is read, so a server
// can decide on the head alone; `body` is filled once the whole request is in.

#include <QByteArray>
#include <QList>

#include <optional>

namespace kelto {

struct HttpHeader {
    QByteArray name;   // as the client spelled it
    QByteArray value;  // as sent, leading white space removed, nothing else
};

struct HttpRequest {
    QByteArray method;  // "GET", "POST", … as http-parser names it
    QByteArray target;  // the request target exactly as sent ("/callback?code=x")
    int versionMajor = 1;
    int versionMinor = 1;
    QList<HttpHeader> headers;  // in arrival order, duplicates kept
    // The declared Content-Length, when the request has one.
    std::optional<quint64> contentLength;
    bool chunked = false;
    QByteArray body;

    // The target without its query and fragment.
    QByteArray path() const;
    // The query without its "?", empty when there is none.
    QByteArray query() const;

    // Header names compare without regard to ASCII case.
    QList<QByteArray> headerValues(const QByteArray& name) const;
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The client asked for "100 Continue" (Expect: 100-continue on HTTP/1.1).
    bool expectsContinue() const;
};

}  // namespace kelto
