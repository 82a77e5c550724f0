#pragma once
// One JSON request to the account service: no proxy, no redirects followed,
// separate time-outs for opening, the response head and the body, all on the
// injectable clock, and a strict UTF-8 body.
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "engine/failure.h"
#include "engine/json.h"

class QNetworkAccessManager;
class QObject;

namespace kelto {

// The network of the account client: direct connections only, no redirects
// followed, no HSTS, and no cookies kept or sent (one account's cookies must
// never reach the next account's requests).
QNetworkAccessManager* createAccountNetwork(QObject* parent);

// A failure below HTTP (lookup, connection, time-out), worded the way the
// account error messages recognise: "SocketException: Failed host lookup: …",
// "TimeoutException after 0:00:15.000000: Future not completed".
class AccountTransportError : public Failure {
public:
    AccountTransportError(QString code, QString text);
    QString toString() const override { return message(); }
};

struct AccountHttpResponse {  // NOLINT(bugprone-exception-escape): its implicit moves are Json's, which throw nothing
    int status = 0;
    // The decoded body: an object, or {"value": v} for any other JSON value.
    Json body;
    QList<QByteArray> setCookies;
};

struct AccountHttpRequest {
    QByteArray method;
    QUrl url;
    QString bearerToken;
    std::optional<Json> body;
    qint64 timeoutMs = 15'000;
    qint64 connectTimeoutMs = 4'000;
};

// Answers any status; fails with AccountTransportError, or with the JSON
// parser's or the UTF-8 decoder's FormatError.
QCoro::Task<AccountHttpResponse> sendAccountRequest(QNetworkAccessManager* network, AccountHttpRequest request);

// "H:MM:SS.ffffff", the way durations appear in the time-out text.
QString durationText(qint64 millis);

}  // namespace kelto
