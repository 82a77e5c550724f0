#pragma once

// The one reply a loopback server sends on a connection. The server adds
// Content-Length and "Connection: close" itself: every connection carries
// exactly one request.

#include <QByteArray>
#include <QList>

#include "engine/http/http_request.h"

namespace kelto {

struct HttpResponse {
    int status = 200;
    QList<HttpHeader> headers;  // besides Content-Length and Connection
    QByteArray body;

    // A status with no body at all (Content-Length: 0).
    static HttpResponse empty(int status);
    // "application/json; charset=utf-8" with the given encoded body.
    static HttpResponse json(int status, QByteArray body);
    static HttpResponse text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");

    HttpResponse& withHeader(QByteArray name, QByteArray value);

    // The bytes on the wire: status line, headers, blank line, body.
    QByteArray serialize() const;

    // "OK", "Bad Request", …; "Unknown" for a status without a phrase here.
    static QByteArray reasonPhrase(int status);
};

}  // namespace kelto
