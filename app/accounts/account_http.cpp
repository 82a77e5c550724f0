/*
 * Sends one JSON request as a coroutine and returns status, body and Set-Cookie values, or throws.
 * Two timers on the current Clock watch the reply: one for opening the connection, one restarted
 * for each later phase. A timer that fires records its kind in the shared PhaseWatch and aborts
 * the reply, which wakes the coroutine to throw the matching time-out. Other failures below HTTP
 * become "SocketException: …" texts, while HTTP error statuses are returned as ordinary responses.
 * Requests are meant to run on a manager from createAccountNetwork, which keeps no cookies.
 */
#include "app/accounts/account_http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

#include "engine/clock.h"
#include "engine/text.h"

namespace kelto {

AccountTransportError::AccountTransportError(QString code, QString text) : Failure(std::move(code), std::move(text)) {}

// Works in microseconds so that the fraction has six digits. For 3,725,250 ms: 3,725,250,000 µs
// gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and a fraction of 250000, so
// "1:02:05.250000". Hours are neither padded nor wrapped.
QString durationText(qint64 millis) {
    const qint64 micros = millis * 1000;
    const qint64 hours = micros / 3'600'000'000LL;
    const qint64 minutes = (micros / 60'000'000LL) % 60;
    const qint64 seconds = (micros / 1'000'000LL) % 60;
    const qint64 fraction = micros % 1'000'000LL;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(fraction, 6, 10, QLatin1Char('0'));
}

namespace {

// Qt's default jar stores every Set-Cookie and sends it back later.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Sending nothing and storing nothing are both overridden, so no cookie passes from one
    // request to the next. Callers still see Set-Cookie through AccountHttpResponse::setCookies,
    // which is read from the raw headers.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
};

QString hostPort(const QUrl& url) {
    // A URL without an explicit port reports its scheme's default: 443 for https, otherwise 80.
    return QStringLiteral("host: %1, port: %2")
        .arg(url.host())
        .arg(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// The wording is a contract with safeAccountErrorMessage, which looks for "socketexception" in the
// lower-cased text; changing the prefix would change the sentence the user gets. The default case
// also takes a reply that has no status and no specific error.
[[noreturn]] void throwTransport(QNetworkReply::NetworkError error, const QUrl& url, const QString& detail) {
    switch (error) {
        case QNetworkReply::HostNotFoundError:
            throw AccountTransportError(QStringLiteral("host_lookup"),
                                        QStringLiteral("SocketException: Failed host lookup: '%1'").arg(url.host()));
        case QNetworkReply::ConnectionRefusedError:
            throw AccountTransportError(QStringLiteral("connection_refused"),
                                        QStringLiteral("SocketException: Connection refused, %1").arg(hostPort(url)));
        case QNetworkReply::RemoteHostClosedError:
            throw AccountTransportError(
                QStringLiteral("connection_reset"),
                QStringLiteral("SocketException: Connection reset by peer, %1").arg(hostPort(url)));
        default:
            throw AccountTransportError(QStringLiteral("network"),
                                        QStringLiteral("SocketException: %1, %2").arg(detail, hostPort(url)));
    }
}

bool isTransportError(QNetworkReply::NetworkError error) {
    // The range covers Qt's connection and proxy errors. Content and server errors stay out
    // because an HTTP answer exists: a 404 must reach the caller as a status, not as an exception.
    // ProtocolFailure lies above the range and is named separately.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
}

// Gives the caller an object in each successful case: a blank body becomes {}, and [1,2] becomes
// {"value":[1,2]}. The bytes are checked as UTF-8 before the parser sees them.
Json decodeBody(const QByteArray& bytes) {
    const auto text = text::decodeUtf8Strictly(bytes);
    if (!text) throw FormatError(QStringLiteral("Unexpected extension byte in account service response"));
    if (text::isBlank(*text)) return Json::object();
    Json value = parseJson(bytes);
    if (value.is_object()) return value;
    Json wrapped = Json::object();
    wrapped["value"] = std::move(value);
    return wrapped;
}

// The phase timers of one reply. A timer that fires aborts the reply and
// records which limit it was.
struct PhaseWatch {
    // Stays none while no limit has fired; the first timer to fire sets it and later ones are
    // ignored.
    enum class Expired { none, connect, phase };
    Expired expired = Expired::none;
    Timer connect;
    Timer phase;
};

}  // namespace

QNetworkAccessManager* createAccountNetwork(QObject* parent) {
    auto* network = new QNetworkAccessManager(parent);
    network->setProxy(QNetworkProxy::NoProxy);
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network->setStrictTransportSecurityEnabled(false);
    // The manager takes ownership of the jar, and the parent, when given, owns the manager.
    network->setCookieJar(new NoCookieJar(network));
    return network;
}

// The request is taken by value so that its URL, body and limits live in the coroutine frame
// across the wait.
QCoro::Task<AccountHttpResponse> sendAccountRequest(QNetworkAccessManager* network, AccountHttpRequest request) {
    QNetworkRequest http(request.url);
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Zero turns Qt's own transfer time-out off, leaving the Clock timers below as the only
    // limits.
    http.setTransferTimeout(0);
    http.setRawHeader("accept", "application/json");
    http.setRawHeader("user-agent", "WendrixFlutter/0.1");
    if (!request.bearerToken.isEmpty()) http.setRawHeader("authorization", "Bearer " + request.bearerToken.toUtf8());
    QByteArray payload;
    if (request.body) {
        http.setRawHeader("content-type", "application/json; charset=utf-8");
        payload = dumpJsonBytes(*request.body);
    }

    QNetworkReply* reply = network->sendCustomRequest(http, request.method, payload);
    // Becomes null when the reply is destroyed, so a late timer does not call abort() on a dead
    // object.
    QPointer<QNetworkReply> guard(reply);
    auto watch = std::make_shared<PhaseWatch>();
    Clock& clock = Clock::current();
    // The timers' calls hold the watch weakly: it holds the timers, and a
    // request abandoned before it finishes must not keep the pair alive.
    const auto expire = [weak = std::weak_ptr<PhaseWatch>(watch), guard](PhaseWatch::Expired why) {
        const auto watch = weak.lock();
        if (!watch || watch->expired != PhaseWatch::Expired::none) return;
        // Recorded before abort(), because abort() emits finished() and may resume the coroutine
        // at once, which then reads this value.
        watch->expired = why;
        if (guard) guard->abort();
    };
    const qint64 timeout = request.timeoutMs;
    // Both limits start together. With the defaults, a request that is not sent within 4 s ends as
    // a connection time-out, before the 15 s phase limit.
    watch->connect = clock.singleShot(
        request.connectTimeoutMs, [expire] { expire(PhaseWatch::Expired::connect); }, reply);
    watch->phase = clock.singleShot(
        timeout, [expire] { expire(PhaseWatch::Expired::phase); }, reply);
    // Once the request is out, the connection limit no longer applies and the wait for the
    // response head gets a full timeout of its own.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [watch, expire, &clock, timeout, reply] {
        watch->connect.cancel();
        watch->phase = clock.singleShot(
            timeout, [expire] { expire(PhaseWatch::Expired::phase); }, reply);
    });
    // The head has arrived, so the phase timer starts over for the body. The limit is therefore
    // per phase: with 15 s, a head after 10 s and a body 10 s later still succeed.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [watch, expire, &clock, timeout, reply] {
        watch->connect.cancel();
        watch->phase = clock.singleShot(
            timeout, [expire] { expire(PhaseWatch::Expired::phase); }, reply);
    });

    // A reply that has already finished will not emit finished() again, so it must not be awaited.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply).waitForFinished();
        co_await finished;
    }
    watch->connect.cancel();
    watch->phase.cancel();
    // Deletion waits for the event loop, so the reply can still be read below; that holds as long
    // as no further co_await is added before the last read.
    reply->deleteLater();

    // The recorded expiry is tested before the reply's error: an aborted reply also reports an
    // error, and would otherwise be worded as a general network failure.
    if (watch->expired == PhaseWatch::Expired::connect) {
        throw AccountTransportError(QStringLiteral("timeout"),
                                    QStringLiteral("SocketException: HTTP connection timed out after %1, %2")
                                        .arg(durationText(request.connectTimeoutMs), hostPort(request.url)));
    }
    if (watch->expired == PhaseWatch::Expired::phase) {
        throw AccountTransportError(
            QStringLiteral("timeout"),
            QStringLiteral("TimeoutException after %1: Future not completed").arg(durationText(timeout)));
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // No status means no HTTP answer came. A transport error counts even with a status, as when
    // the connection drops in the middle of the body.
    if (!statusAttribute.isValid() || isTransportError(error)) throwTransport(error, request.url, reply->errorString());

    AccountHttpResponse response;
    response.status = statusAttribute.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) response.setCookies << value;
    }
    response.body = decodeBody(reply->readAll());
    co_return response;
}

}  // namespace kelto
