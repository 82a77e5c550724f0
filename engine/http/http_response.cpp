/*
 * Builds replies and turns them into wire bytes. The factories fill status, headers and body,
 * withHeader() adds more, and serialize() puts out the whole message with framing headers of its
 * own.
 */
#include "engine/http/http_response.h"

namespace kelto {

HttpResponse HttpResponse::empty(int status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::json(int status, QByteArray body) {
    return text(status, std::move(body), "application/json; charset=utf-8");
}

HttpResponse HttpResponse::text(int status, QByteArray body, QByteArray contentType) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append({"Content-Type", std::move(contentType)});
    return r;
}

HttpResponse& HttpResponse::withHeader(QByteArray name, QByteArray value) {
    // Appends without looking for the name, so adding one twice sends it twice.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

QByteArray HttpResponse::serialize() const {
    QByteArray out;
    out.reserve(128 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers) {
        // Framing headers set by a caller are skipped in any letter case; a second Content-Length
        // could contradict the one computed below.
        if (h.name.compare("content-length", Qt::CaseInsensitive) == 0 ||
            h.name.compare("connection", Qt::CaseInsensitive) == 0) {
            continue;
        }
        out += h.name + ": " + h.value + "\r\n";
    }
    // Counted from the body itself, so empty(404) sends "Content-Length: 0" and the client knows
    // that nothing follows.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray HttpResponse::reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Status 418 gives "HTTP/1.1 418 Unknown"; clients go by the number, not the phrase.
        default: return "Unknown";
    }
}

}  // namespace kelto
