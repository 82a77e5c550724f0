/*
 * Signs an account in by password or through the browser, keeps its tokens fresh, and fetches its
 * billing figures and notices. Both sign-ins turn the token reply into a session, write it to the
 * store and only then make it current. m_generation orders competing work: sign-in, sign-out and
 * cancelling raise it, and a coroutine that finds another value after a wait drops its result
 * instead of overwriting newer state. Store writes run one after another, and simultaneous
 * refreshes share one request. Coroutines that need members after a wait hold a QPointer to the
 * service and check it first, since the service may be destroyed while they are suspended.
 */
#include "app/accounts/zemtrel_auth_service.h"

#include <QCryptographicHash>
#include <QHash>
#include <QUrl>

#include <algorithm>

#include "app/accounts/account_http.h"
#include "app/accounts/account_storage_identity.h"
#include "app/accounts/auth_exception.h"
#include "app/accounts/browser_callback_server.h"
#include "engine/clock.h"
#include "engine/diagnostics.h"
#include "engine/json_read.h"
#include "engine/libcrypto.h"
#include "engine/process_launcher.h"
#include "engine/text.h"

namespace kelto {

namespace {

// The order of the list is the order of preference: the search stops at the first object that has
// a text form under its key. The pointers are dereferenced unchecked, so none may be null.
std::optional<QString> firstText(std::initializer_list<std::pair<const Json*, const char*>> candidates) {
    for (const auto& [object, key] : candidates) {
        if (auto text = jsonread::optTextForm(*object, key)) return text;
    }
    return std::nullopt;
}

// Stricter than firstText: only a JSON string counts, and it comes back trimmed. A number, a null
// or a string of spaces is the same as a missing key, so the search for an API key moves on to the
// next place.
std::optional<QString> nonBlankString(const Json& object, std::string_view key) {
    const Json* value = jsonread::member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = text::trimmed(jsonToQString(value->get<std::string>()));
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// An absent value becomes a JSON null, so the key is still written.
Json optionalText(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

// Called after a wait when the service is gone. It touches no member, and being [[noreturn]] it
// can stand alone as a guard before the next use of this.
[[noreturn]] void clientClosed() { throw StateError(QStringLiteral("The account client was closed")); }

const QString kSessionExpired = QStringLiteral("登录状态已失效，请重新登录并授权。");
const QString kSignInCancelled = QStringLiteral("本次登录已取消，请重新发起登录。");
const QString kBrowserTimeout = QStringLiteral(
    "浏览器授权超时：请在浏览器里的 ZEMTREL 授权页点击“授权访问”。如果页面显示了错误账号，请先点击“切换”后重新登录。");

// `count` bytes of the system's secure random source, Base64url without "=".
QString randomToken(int count) {
    // The buffer starts uninitialised, so a failed fill must throw before the bytes are used. 64
    // bytes give 86 characters, 24 bytes give 32.
    QByteArray bytes(count, Qt::Uninitialized);
    if (!libcrypto::randomBytes(bytes.data(), size_t(count))) {
        throw StateError(QStringLiteral("The system's random source failed"));
    }
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The query component form: unreserved characters as they are, space as "+",
// every other UTF-8 byte as %XX.
QString encodeQueryComponent(const QString& text) {
    QString out;
    for (const char c : text.toUtf8()) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and come out
        // as a wrong hex number.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            // The first "%" stays as it is and "%1" takes the number, padded to two digits: a line
            // feed becomes "%0A", and "é" becomes "%C3%A9".
            out += QStringLiteral("%%1").arg(int(b), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// The plus signs are replaced before the percent forms are decoded; the other way round an encoded
// plus would turn into a space. "a%2Bb+c" gives "a+b c".
QString decodeQueryComponent(QByteArray text) {
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// The query's parameters; a name given twice keeps its last value.
QHash<QString, QString> queryParameters(const QByteArray& query) {
    QHash<QString, QString> out;
    for (const QByteArray& part : query.split('&')) {
        // Only the first "=" separates, so "code=ab=c" has the value "ab=c". A part without "=" is
        // a name with an empty value; empty parts and parts without a name are dropped.
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) {
            if (!part.isEmpty()) out.insert(decodeQueryComponent(part), QString());
        } else if (eq > 0) {
            out.insert(decodeQueryComponent(part.left(eq)), decodeQueryComponent(part.mid(eq + 1)));
        }
    }
    return out;
}

// A reply of an overloaded or failing service is never a verdict on the
// login, whatever its text says.
bool looksLikeExpiredAuth(const AuthException& e) {
    if (const auto status = e.httpStatus(); status && (*status == 429 || (*status >= 500 && *status <= 599))) {
        return false;
    }
    // The fallback message of requestJson ends in the HTTP status, so a 401 that came without a
    // text of its own is still recognised by its number.
    const QString lower = e.message().toLower();
    return lower.contains(QLatin1String("401")) || lower.contains(QLatin1String("unauthorized")) ||
           lower.contains(QLatin1String("invalid")) || lower.contains(QLatin1String("expired"));
}

// The default opener. A failed start is only logged: the sign-in goes on waiting for its call-back
// and ends by timeout or cancellation.
QCoro::Task<void> openWithDesktop(QString url) {
    // xdg-open may wait for the browser to exit: started, not awaited.
    if (!ProcessLauncher::current().startDetached(QStringLiteral("xdg-open"), {url})) {
        diagnostic(QStringLiteral("could not start xdg-open for the browser sign-in"));
    }
    co_return;
}

}  // namespace

// The addresses are resolved from m_settings because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so m_settings has to be declared
// before the two bases.
ZemtrelAuthService::ZemtrelAuthService(AuthStore store, AccountServiceSettings settings, QObject* parent)
    : AuthService(parent),
      m_store(std::move(store)),
      m_settings(std::move(settings)),
      m_authBase(m_settings.resolvedAuthBase()),
      m_apiBase(m_settings.resolvedApiBase()),
      m_network(createAccountNetwork(this)),
      m_urlOpener(openWithDesktop) {}

ZemtrelAuthService::~ZemtrelAuthService() = default;

// An empty function brings the default back, so m_urlOpener can be called without a check in
// signInWithBrowser.
void ZemtrelAuthService::setUrlOpener(UrlOpener opener) { m_urlOpener = opener ? std::move(opener) : openWithDesktop; }

// May be empty; waitForLoopbackAuthorization tests it before the call.
void ZemtrelAuthService::setActivateApplication(std::function<void()> activate) {
    m_activateApplication = std::move(activate);
}

// 0 means that there is no call-back server: no browser sign-in has started, or the last one ended
// or was cancelled.
quint16 ZemtrelAuthService::browserCallbackPort() const { return m_callbackServer ? m_callbackServer->port() : 0; }

// The first three are prefixes, the last two must match the whole path, so a query appended to
// those two would change the route. "/v1/services/kelto/notifications?surface=kelto" goes to the
// API base, "/v1/auth/login" to the sign-in base.
QString ZemtrelAuthService::baseUrlForPath(const QString& path) const {
    const bool api = path.startsWith(QLatin1String("/api/")) || path.startsWith(QLatin1String("/v1/services/")) ||
                     path.startsWith(QLatin1String("/v1/support/")) || path == QLatin1String("/v1/feedback") ||
                     path == QLatin1String("/v1/notifications");
    return api ? m_apiBase : m_authBase;
}

// This setter and the two below emit only on a real change, and after the member is assigned, so a
// slot that reads the service back sees the new value.
void ZemtrelAuthService::setAccount(const std::optional<AccountSession>& account) {
    if (m_account == account) return;
    m_account = account;
    emit accountChanged();
}

void ZemtrelAuthService::setBilling(const std::optional<KeltoBillingSnapshot>& billing) {
    if (m_billing == billing) return;
    m_billing = billing;
    emit billingChanged();
}

void ZemtrelAuthService::setNotifications(const QList<KeltoNotification>& notifications) {
    if (m_notifications == notifications) return;
    m_notifications = notifications;
    emit notificationsChanged();
}

QCoro::Task<ZemtrelAuthService::JsonResponse> ZemtrelAuthService::requestJson(QByteArray method, QString path,
                                                                              QString bearerToken,
                                                                              std::optional<Json> body,
                                                                              qint64 timeoutMs) {
    const QString base = baseUrlForPath(path);
    // Tokens and passwords go only to https, or to this machine.
    if (!AccountServiceSettings::isAllowedBase(base)) {
        throw StateError(QStringLiteral("Account service address refused: not https and not loopback"));
    }
    AccountHttpRequest request;
    request.method = method;
    request.url = QUrl(base + path);
    request.bearerToken = bearerToken;
    request.body = std::move(body);
    request.timeoutMs = timeoutMs;
    auto sending = sendAccountRequest(m_network, std::move(request));
    AccountHttpResponse response = co_await sending;
    if (response.status >= 200 && response.status <= 299) {
        co_return JsonResponse{std::move(response.body), std::move(response.setCookies)};
    }
    const Json& payload = response.body;
    // The service reports errors in several shapes. The message is taken from error.message, then
    // from the top-level message, then from error as plain text, and last from the status.
    // {"error":"invalid_grant","message":"Expired"} gives the message "Expired" and the code
    // "invalid_grant"; without the message field, "invalid_grant" serves as both. doRefreshSession
    // depends on that code.
    const Json* error = jsonread::member(payload, "error");
    const bool errorObject = error && error->is_object();
    const bool errorText = error && error->is_string();
    std::optional<QString> message;
    if (errorObject) message = jsonread::optTextForm(*error, "message");
    if (!message) message = jsonread::optTextForm(payload, "message");
    if (!message && errorText) message = jsonTextForm(*error);
    if (!message) message = QStringLiteral("账号服务请求失败：HTTP ") + QString::number(response.status);
    std::optional<QString> code;
    if (errorObject) code = jsonread::optTextForm(*error, "code");
    if (!code && errorText) code = jsonTextForm(*error);
    throw AuthException(*message, response.status, code);
}

// Prefers the user object of the reply and otherwise reads the claims in the ID token. A missing
// or damaged ID token gives an empty object, not an error, because sessionFromToken can still find
// an account id in the token reply itself.
Json ZemtrelAuthService::userFromTokenResponse(const Json& token) {
    if (const Json* user = jsonread::member(token, "user"); user && user->is_object()) return *user;
    const auto idToken = jsonread::optTextForm(token, "id_token");
    if (!idToken) return Json::object();
    const QStringList parts = idToken->split(QLatin1Char('.'));
    // A JWT is header, claims and signature joined by dots; with fewer than two parts there are no
    // claims to read.
    if (parts.size() < 2) return Json::object();
    // JWT parts are written without "=" padding. It is put back until the length is a multiple of
    // four: 22 characters get two signs.
    QByteArray encoded = parts[1].toLatin1();
    while (encoded.size() % 4 != 0) encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return Json::object();
    if (text::firstInvalidUtf8(*decoded) >= 0) return Json::object();
    Json claims;
    try {
        claims = parseJson(*decoded);
    } catch (const JsonFormatError&) {
        return Json::object();
    }
    if (!claims.is_object()) return Json::object();
    Json user = Json::object();
    const auto claim = [&claims](const char* key) {
        const Json* value = jsonread::member(claims, key);
        return value ? *value : Json(nullptr);
    };
    // The standard claim names are mapped to the keys that sessionFromToken looks up. A claim that
    // is missing is stored as null.
    user["id"] = claim("sub");
    user["email"] = claim("email");
    user["displayName"] = claim("name");
    return user;
}

// Builds the session for sign-ins and refreshes alike. A sign-in passes no existing key and
// insists on receiving one; a refresh passes the key it already has and accepts a reply without
// one. A reply without an access token throws in both cases, before anything is stored.
AccountSession ZemtrelAuthService::sessionFromToken(const Json& token, const Json& user,
                                                    const std::optional<QString>& existingApiKey,
                                                    bool apiKeyRequired) const {
    const auto accessToken = jsonread::optTextForm(token, "access_token");
    if (!accessToken || accessToken->isEmpty()) throw AuthException(QStringLiteral("账号服务没有返回 access token。"));

    // The API key may sit at the top level, in data.session, or as data.api_key.secret. Missing
    // levels read as empty objects, so the lookups below simply find nothing. The list is in order
    // of preference, and a blank value does not end the search.
    const Json& session = jsonread::objectOrEmpty(jsonread::objectOrEmpty(token, "data"), "session");
    const Json& secretHolder = jsonread::objectOrEmpty(jsonread::objectOrEmpty(token, "data"), "api_key");
    std::optional<QString> apiKey;
    for (const auto& [object, key] :
         std::initializer_list<std::pair<const Json*, const char*>>{{&token, "zemtrel_api_key"},
                                                                    {&token, "zemtrelApiKey"},
                                                                    {&token, "api_key"},
                                                                    {&token, "apiKey"},
                                                                    {&session, "zemtrel_api_key"},
                                                                    {&session, "zemtrelApiKey"},
                                                                    {&session, "api_key"},
                                                                    {&session, "apiKey"},
                                                                    {&secretHolder, "secret"}}) {
        apiKey = nonBlankString(*object, key);
        if (apiKey) break;
    }
    // The key already held is used only when the reply brings none, so a token refresh does not
    // lose it.
    if (!apiKey && existingApiKey) {
        const QString trimmed = text::trimmed(*existingApiKey);
        if (!trimmed.isEmpty()) apiKey = trimmed;
    }
    if (apiKeyRequired && !apiKey) {
        throw AuthException(QStringLiteral("账号服务没有签发 Kelto API key，请重新登录或联系支持。"));
    }

    // An hour is assumed when expires_in is missing or is not a whole number.
    qint64 lifetime = 3600;
    if (const auto text = jsonread::optTextForm(token, "expires_in")) {
        bool ok = false;
        const qint64 parsed = text::trimmed(*text).toLongLong(&ok);
        // Bounded before it becomes microseconds: a huge lifetime would wrap
        // into a session that is already expired.
        if (ok) lifetime = std::clamp<qint64>(parsed, 0, kMaxTokenLifetimeSeconds);
    }
    // A minute is taken off so that the session counts as expired here before it does at the
    // server, but at least a minute remains. 3600 gives 3540, 90 gives 60, and 0 gives 60.
    const qint64 ahead = std::max<qint64>(60, lifetime - 60);

    AccountSession s;
    // The e-mail address is the last resort for an id. With none of these the id stays empty, and
    // init clears a stored session whose id is empty.
    s.accountId = firstText({{&user, "id"},
                             {&user, "accountId"},
                             {&user, "account_id"},
                             {&user, "sub"},
                             {&token, "accountId"},
                             {&token, "account_id"},
                             {&user, "email"}})
                      .value_or(QString());
    s.email = jsonread::optTextForm(user, "email");
    s.displayName = firstText({{&user, "displayName"}, {&user, "display_name"}, {&user, "name"}});
    s.accessToken = *accessToken;
    s.zemtrelApiKey = apiKey;
    s.refreshToken = jsonread::optTextForm(token, "refresh_token");
    s.expiresAt = DateTime::fromEpochMicros(Clock::current().epochMicros() + ahead * 1'000'000);
    s.provider = QStringLiteral("zemtrel");
    // Stored with the session so that init can tell whether the tokens belong to the server now
    // configured.
    s.serverBaseUrl = m_authBase;
    // OAuth lets a server leave the scope out when it granted what was asked for.
    s.scope = jsonread::optTextForm(token, "scope").value_or(QString::fromLatin1(kRequestedScopes));
    return s;
}

// Writes the session to the store, or clears the store when there is none. Each write waits for
// the one before and then compares its generation, so the newest state is what remains. If a
// sign-in of generation 5 is still queued when a sign-out raises the number to 6, its write is
// skipped and the clearing follows. A skipped write completes without an error, so callers must
// compare m_generation themselves afterwards.
QCoro::Task<void> ZemtrelAuthService::persistSession(std::optional<AccountSession> session, int generation) {
    const QPointer<ZemtrelAuthService> self(this);
    const AuthStore store = m_store;
    const SharedResult<bool> previous = m_persistChain;
    // Everything comes in as a parameter, not as a capture: a coroutine's frame keeps its
    // parameters, while captures live in the lambda object, which is gone when this function ends.
    auto step = [](QPointer<ZemtrelAuthService> self, AuthStore store, SharedResult<bool> previous,
                   std::optional<AccountSession> session, int generation) -> QCoro::Task<bool> {
        if (previous.isValid()) {
            try {
                auto waiting = previous.wait();
                co_await waiting;
            } catch (const std::exception&) {
                // The earlier write failed for its own caller; this one still runs.
            }
        }
        // A later sign-in or sign-out made this write stale.
        if (!self || self->m_generation != generation) co_return false;
        if (session) {
            auto saving = store.save(*session);
            co_await saving;
        } else {
            auto clearing = store.clear();
            co_await clearing;
        }
        co_return true;
    };
    auto running = step(self, store, previous, std::move(session), generation);
    const auto next = SharedResult<bool>::start(std::move(running));
    // Set before the wait below, so that a call arriving meanwhile queues behind this write and
    // not beside it.
    m_persistChain = next;
    auto waiting = next.wait();
    co_await waiting;
}

// The generation goes up first, so requests still under way find themselves outdated when they
// return. The state in memory is emptied at once and the store follows. No member is used after
// the wait, hence no QPointer here.
QCoro::Task<void> ZemtrelAuthService::clearLocalSession() {
    const int generation = ++m_generation;
    m_refreshInFlight = {};
    setAccount(std::nullopt);
    setBilling(std::nullopt);
    setNotifications({});
    auto persisting = persistSession(std::nullopt, generation);
    co_await persisting;
}

QCoro::Task<void> ZemtrelAuthService::init(bool interactive) {
    const QPointer<ZemtrelAuthService> self(this);
    const int generation = m_generation;
    const AuthStore store = m_store;
    auto loading = store.load(interactive);
    const std::optional<AccountSession> stored = co_await loading;
    if (!self) clientClosed();
    // A sign-in or sign-out that began meanwhile is newer than what was stored.
    if (m_generation != generation) co_return;
    // An empty store takes this way too. A session without an id or an access token cannot be used
    // and is removed from the store as well.
    if (!stored || stored->accountId.isEmpty() || stored->accessToken.isEmpty()) {
        auto clearing = clearLocalSession();
        co_await clearing;
        co_return;
    }
    // A session stored without an address counts as one of the default server. On a mismatch no
    // account is set and nothing is cleared, so the tokens of one server are not used with
    // another.
    const QString storedServer = stored->serverBaseUrl.value_or(m_settings.defaultAuthBaseUrl);
    if (canonicalAccountServer(storedServer) != canonicalAccountServer(m_authBase)) {
        throw AuthException(QStringLiteral("登录服务已变化，请重新登录。旧账号数据和凭证未删除。"));
    }
    setAccount(stored);
}

// Raising the generation at the start makes refreshes and other sign-ins under way outdated, even
// if this login then fails. The previous account stays current until adoptSignedInSession replaces
// it. A newer sign-in or a sign-out during the request is noticed there and ends this call as
// cancelled.
QCoro::Task<AccountSession> ZemtrelAuthService::signInWithPassword(QString email, QString password) {
    const QPointer<ZemtrelAuthService> self(this);
    const int generation = ++m_generation;
    m_refreshInFlight = {};
    Json body = Json::object();
    // The address is trimmed, but the password goes as it was typed, since spaces may be part of
    // it.
    body["email"] = text::trimmed(email).toStdString();
    body["password"] = password.toStdString();
    body["api_key_name"] = "Kelto 桌面端";
    auto requesting = requestJson("POST", QStringLiteral("/v1/auth/login"), {}, std::move(body), 20'000);
    const JsonResponse response = co_await requesting;
    if (!self) clientClosed();
    const Json user = userFromTokenResponse(response.body);
    const AccountSession session = sessionFromToken(response.body, user, std::nullopt, true);
    auto adopting = adoptSignedInSession(session, generation);
    co_await adopting;
    co_return session;
}

// The common end of both sign-ins. The store comes first: if saving throws, the account in memory
// is unchanged. The generation is checked after the write because persistSession skips an outdated
// one silently. Billing and notices are tried before the call completes, but their failure does
// not undo the sign-in.
QCoro::Task<void> ZemtrelAuthService::adoptSignedInSession(AccountSession session, int generation) {
    const QPointer<ZemtrelAuthService> self(this);
    auto persisting = persistSession(session, generation);
    co_await persisting;
    if (!self) clientClosed();
    if (m_generation != generation) throw AuthException(kSignInCancelled);
    setAccount(session);
    try {
        auto billing = refreshBilling();
        co_await billing;
    } catch (const std::exception&) {
        // Figures come again with the next refresh.
    }
    // The service may have gone during the billing request, whose failure was swallowed above, so
    // it is checked again before the next member call.
    if (!self) clientClosed();
    try {
        auto notices = refreshNotifications();
        co_await notices;
    } catch (const std::exception&) {
        // Notices come again with the next refresh.
    }
}

// Callers that arrive during a refresh share its outcome, so the refresh token is sent once; a
// server may refuse a second use. The timeout is that of the caller who started the refresh:
// prepareModelRequest, asking for 4 seconds, may join one that was given longer.
QCoro::Task<std::optional<AccountSession>> ZemtrelAuthService::refreshSession(qint64 timeoutMs) {
    if (!m_refreshInFlight.isValid() || m_refreshInFlight.isDone()) {
        auto running = doRefreshSession(timeoutMs);
        m_refreshInFlight = SharedResult<std::optional<AccountSession>>::start(std::move(running));
    }
    const auto flight = m_refreshInFlight;
    const QPointer<ZemtrelAuthService> self(this);
    // Success or failure is held as a value, so the handle below is cleared in both cases before
    // take() passes the outcome on.
    auto waiting = awaitOutcome(flight.wait());
    Outcome<std::optional<AccountSession>> outcome = co_await waiting;
    // Cleared only if it is still this flight: a sign-in or sign-out may have reset it meanwhile,
    // and a newer refresh may have taken its place.
    if (self && m_refreshInFlight == flight) m_refreshInFlight = {};
    co_return outcome.take();
}

// Does the exchange behind refreshSession and should be started only from there. It leaves
// m_generation as it is, so other requests of the same account stay valid across a refresh. When
// the generation has moved on, it answers with whatever account is current, because its own result
// belongs to an earlier login.
QCoro::Task<std::optional<AccountSession>> ZemtrelAuthService::doRefreshSession(qint64 timeoutMs) {
    const QPointer<ZemtrelAuthService> self(this);
    const int generation = m_generation;
    const std::optional<AccountSession> session = m_account;
    if (!session) co_return std::nullopt;
    // Without a refresh token the session is handed back unchanged until it expires, and is then
    // cleared.
    if (!session->refreshToken || session->refreshToken->isEmpty()) {
        if (session->isExpired()) {
            auto clearing = clearLocalSession();
            co_await clearing;
            throw AuthException(kSessionExpired);
        }
        co_return session;
    }

    // C++ does not allow co_await inside a catch handler, and a refused login has to await the
    // clearing, so the exception is carried out of the handler.
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["grant_type"] = "refresh_token";
        body["client_id"] = m_settings.clientId.toStdString();
        body["refresh_token"] = session->refreshToken->toStdString();
        auto requesting = requestJson("POST", QStringLiteral("/oauth/token"), {}, std::move(body), timeoutMs);
        const JsonResponse response = co_await requesting;
        if (!self) clientClosed();
        if (m_generation != generation) co_return currentAccount();
        // The user is rebuilt from the current session, not read from the reply, so the account
        // id, e-mail and name stay the same across a refresh.
        Json user = Json::object();
        user["id"] = session->accountId.toStdString();
        user["email"] = optionalText(session->email);
        user["displayName"] = optionalText(session->displayName);
        const AccountSession next = sessionFromToken(response.body, user, session->zemtrelApiKey, false);
        auto persisting = persistSession(next, generation);
        co_await persisting;
        if (!self) clientClosed();
        // Checked a second time because persistSession returns normally even when it skipped the
        // write as outdated.
        if (m_generation != generation) co_return currentAccount();
        setAccount(next);
        co_return next;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) std::rethrow_exception(failure);
    // A failure that belongs to an earlier login is not reported; the caller gets the account that
    // is current now.
    if (m_generation != generation) co_return currentAccount();
    bool rejected = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException& e) {
        // Only these two are a refusal of the refresh token. A 400 with the code "invalid_grant"
        // clears the session; a network failure, or a 503 without that code, keeps it and is
        // passed on.
        rejected = e.errorCode() == QLatin1String("invalid_grant") || e.httpStatus() == 401;
    } catch (...) {
        // Other failures keep the session; rethrown below.
    }
    if (!rejected) std::rethrow_exception(failure);
    auto clearing = clearLocalSession();
    co_await clearing;
    throw AuthException(kSessionExpired);
}

// Refreshes when less than a minute is left, so that a token does not run out early in the
// request. A session without a refresh token comes back as it is while it has not expired. Since a
// refresh does not raise the generation, a changed number here means a sign-in, sign-out or
// cancellation, and the caller must not go on with the session.
QCoro::Task<AccountSession> ZemtrelAuthService::prepareModelRequest() {
    const QPointer<ZemtrelAuthService> self(this);
    const int generation = m_generation;
    std::optional<AccountSession> session = m_account;
    if (!session) throw AuthException(QStringLiteral("请先登录 ZEMTREL Account。"));
    if (session->isExpired() || session->expiresWithin(60'000)) {
        auto refreshing = refreshSession(4'000);
        session = co_await refreshing;
        if (!self) clientClosed();
    }
    if (m_generation != generation || !session || !session->isValid() || session->isExpired()) {
        throw AuthException(QStringLiteral("登录状态已变化或失效，请重新登录。"));
    }
    co_return *session;
}

QCoro::Task<void> ZemtrelAuthService::revoke(QString token) {
    Json body = Json::object();
    body["token"] = token.toStdString();
    try {
        auto requesting = requestJson("POST", QStringLiteral("/oauth/revoke"), {}, std::move(body));
        co_await requesting;
    } catch (const std::exception&) {
        // The local session is gone already; revocation is best effort.
    }
}

// The session is copied first because clearing empties m_account while its tokens are still needed
// for revoking. Clearing locally comes before the requests, so signing out does not depend on the
// network.
QCoro::Task<void> ZemtrelAuthService::signOut() {
    const QPointer<ZemtrelAuthService> self(this);
    const std::optional<AccountSession> session = m_account;
    auto clearing = clearLocalSession();
    co_await clearing;
    if (!self || !session) co_return;
    auto first = revoke(session->accessToken);
    co_await first;
    // revoke uses the service's members, so the second call needs this check.
    if (!self) co_return;
    if (session->refreshToken && !session->refreshToken->isEmpty()) {
        auto second = revoke(*session->refreshToken);
        co_await second;
    }
}

// The texts are UTF-8 bytes, so the page declares that charset. Styles are inline: the page needs
// no further request to a server that is closed when the sign-in ends.
QByteArray ZemtrelAuthService::callbackPage(bool success) {
    const QByteArray title = success ? QByteArrayLiteral("授权完成") : QByteArrayLiteral("授权失败");
    const QByteArray message = success ? QByteArrayLiteral("Kelto 已收到授权结果，正在返回桌面端。")
                                       : QByteArrayLiteral("请返回 Kelto 后重新发起登录。");
    return QByteArrayLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>") +
           title +
           QByteArrayLiteral(
               "</title><style>"
               "body{margin:0;min-height:100vh;display:grid;place-items:center;background:#f6f5f1;color:#171816;"
               "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif}"
               "main{width:min(480px,calc(100vw - 48px));padding:32px;border:1px solid rgba(23,24,22,.14);"
               "border-radius:20px;background:#fbfaf7}"
               "p{color:#656660;line-height:1.6}"
               "</style></head><body><main><h1>") +
           title + QByteArrayLiteral("</h1><p>") + message + QByteArrayLiteral("</p></main></body></html>");
}

// The PKCE challenge. The hash covers the characters of the verifier, not the random bytes behind
// them, because the server receives those characters in the exchange and repeats the calculation.
// The 32 bytes of the digest become 43 characters.
QString ZemtrelAuthService::s256Challenge(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString ZemtrelAuthService::browserStartUrl(const QString& redirect, const QString& state,
                                            const QString& challenge) const {
    const std::pair<const char*, QString> parameters[] = {
        {"callback_url", redirect},
        {"client_id", m_settings.clientId},
        {"scope", QString::fromLatin1(kRequestedScopes)},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", QStringLiteral("S256")},
    };
    QString query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += QLatin1String(name) + QLatin1Char('=') + encodeQueryComponent(value);
    }
    return m_authBase + QStringLiteral("/v1/auth/cli/start?") + query;
}

// The server must exist on entry, since it is used before the first check; it may disappear during
// the wait, so it is checked again before the answer. The first request decides the outcome.
QCoro::Task<ZemtrelAuthService::BrowserAuthorization> ZemtrelAuthService::waitForLoopbackAuthorization(
    QPointer<BrowserCallbackServer> server, QString state, QString redirect) {
    const QPointer<ZemtrelAuthService> self(this);
    auto waiting = server->firstRequest(kBrowserCallbackTimeoutMs);
    const std::optional<HttpRequest> request = co_await waiting;
    // The server was closed before a request came, as cancelBrowserSignIn does. signInWithBrowser
    // turns this error into a cancellation if the generation has moved on.
    if (!request) throw StateError(QStringLiteral("No element"));

    const QHash<QString, QString> query = queryParameters(request->query());
    const QString returnedState = query.value(QStringLiteral("state"));
    const QString code = query.value(QStringLiteral("code"));
    const QString error = query.value(QStringLiteral("error"));
    // A failure is collected and not thrown at once, so that the browser still gets its page, with
    // status 400. Path and state are checked before the error text and the code are looked at, so
    // neither is used from a call-back that does not belong to this sign-in.
    std::optional<AuthException> failure;
    if (request->path() != "/callback") {
        failure.emplace(QStringLiteral("浏览器授权失败：回调路径无效。"));
    } else if (returnedState != state) {
        failure.emplace(QStringLiteral("浏览器授权失败：登录状态校验不一致。"));
    } else if (!error.isEmpty()) {
        failure.emplace(QStringLiteral("浏览器授权失败：") + error);
    } else if (code.isEmpty()) {
        failure.emplace(QStringLiteral("浏览器授权失败：没有收到授权码。"));
    }
    // Nothing of the request goes into the page.
    if (server) {
        auto answering =
            server->answer(HttpResponse::text(failure ? 400 : 200, callbackPage(!failure), "text/html; charset=utf-8"));
        co_await answering;
    }
    if (failure) throw *failure;
    // Only a successful call-back brings the application forward; the member may be read only
    // while the service exists.
    if (self && m_activateApplication) m_activateApplication();
    co_return BrowserAuthorization{code, redirect};
}

// The verifier stays in this coroutine until the exchange, and the browser sees only its hash. The
// server listens before the browser is opened, so the call-back finds it ready. Whatever happens
// after that, the exception is held until the server has been closed, and only then translated for
// the user.
QCoro::Task<AccountSession> ZemtrelAuthService::signInWithBrowser() {
    const QPointer<ZemtrelAuthService> self(this);
    const int generation = ++m_generation;
    m_refreshInFlight = {};
    const QString verifier = randomToken(64);
    const QString state = randomToken(24);
    const QString challenge = s256Challenge(verifier);

    // The service is the parent, so the server goes with it; the QPointer then turns null and the
    // cleanup below skips it.
    const QPointer<BrowserCallbackServer> server = new BrowserCallbackServer(this);
    if (!server->listen()) {
        const QString reason = server->errorString();
        server->deleteLater();
        throw StateError(QStringLiteral("The sign-in call-back could not listen on 127.0.0.1: ") + reason);
    }
    m_callbackServer = server;
    // Built only now because the port is taken from the listening server.
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/callback").arg(server->port());

    std::exception_ptr failure;
    std::optional<AccountSession> signedIn;
    try {
        // A copy, so that setUrlOpener can replace the member during the wait without destroying
        // the function that is running.
        const UrlOpener opener = m_urlOpener;
        auto opening = opener(browserStartUrl(redirect, state, challenge));
        co_await opening;
        if (!self) clientClosed();
        // The server can vanish while the opener runs. The error is of the same type as for a
        // server closed during the wait, so the handling at the end covers both.
        if (!server) throw StateError(QStringLiteral("No element"));
        auto waiting = waitForLoopbackAuthorization(server, state, redirect);
        const BrowserAuthorization authorization = co_await waiting;
        if (!self) clientClosed();

        Json body = Json::object();
        body["grant_type"] = "authorization_code";
        body["client_id"] = m_settings.clientId.toStdString();
        // OAuth expects the same redirect as in the start address. The verifier lets the server
        // confirm that the exchange comes from whoever started the sign-in.
        body["redirect_uri"] = authorization.redirect.toStdString();
        body["code"] = authorization.code.toStdString();
        body["code_verifier"] = verifier.toStdString();
        body["state"] = state.toStdString();
        auto exchanging = requestJson("POST", QStringLiteral("/v1/auth/cli/exchange"), {}, std::move(body));
        const JsonResponse response = co_await exchanging;
        if (!self) clientClosed();
        const Json user = userFromTokenResponse(response.body);
        const AccountSession session = sessionFromToken(response.body, user, std::nullopt, true);
        auto adopting = adoptSignedInSession(session, generation);
        co_await adopting;
        signedIn = session;
    } catch (...) {
        failure = std::current_exception();
    }

    // A later browser sign-in may have put its own server here, and that one must stay. The local
    // pointer makes sure that this sign-in closes only its own.
    if (self && m_callbackServer == server) m_callbackServer = nullptr;
    if (server) {
        server->close();
        server->deleteLater();
    }
    if (!failure) {
        const AccountSession session = *signedIn;
        co_return session;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CallbackTimeout&) {
        throw AuthException(kBrowserTimeout);
    } catch (const StateError&) {
        // The call-back server closed without a request: a cancellation, when
        // the generation moved on.
        if (self && m_generation != generation) throw AuthException(kSignInCancelled);
        throw;
    }
}

// Does nothing when no call-back server is set. The generation is raised before the server closes,
// because closing wakes the waiting sign-in, which compares the number to report a cancellation.
// If the code is already being exchanged, adoptSignedInSession finds the change and stops there.
// Deleting the server is left to signInWithBrowser.
QCoro::Task<void> ZemtrelAuthService::cancelBrowserSignIn() {
    const QPointer<BrowserCallbackServer> server = m_callbackServer;
    if (!server) co_return;
    m_callbackServer = nullptr;
    ++m_generation;
    server->close();
}

// Renews the token if it is about to expire, asks for the notices and keeps those to be shown.
// When the service rejects the login, the handler falls through to the end, where the session is
// cleared, since co_await is not allowed inside the handler.
QCoro::Task<QList<KeltoNotification>> ZemtrelAuthService::refreshNotifications(qint64 timeoutMs) {
    const QPointer<ZemtrelAuthService> self(this);
    if (!m_account || !m_account->isValid()) {
        setNotifications({});
        co_return QList<KeltoNotification>();
    }
    int generation = m_generation;
    try {
        if (m_account->isExpired() || m_account->expiresWithin(kRefreshMarginMs)) {
            auto refreshing = refreshSession(timeoutMs);
            co_await refreshing;
            if (!self) clientClosed();
        }
        // Looked at again because the account may have changed or gone during the refresh.
        if (!m_account || !m_account->isValid()) {
            setNotifications({});
            co_return QList<KeltoNotification>();
        }
        // Taken anew so that the reply, or the error in the handler below, is compared with the
        // login under which the request was sent.
        generation = m_generation;
        // Notices are asked for with the API key when there is one; refreshBilling uses the access
        // token in every case.
        const QString bearer = m_account->zemtrelApiKey.value_or(m_account->accessToken);
        auto requesting =
            requestJson("GET", QStringLiteral("/v1/services/kelto/notifications?surface=kelto&placements=toast,modal"),
                        bearer, std::nullopt, timeoutMs);
        const JsonResponse response = co_await requesting;
        if (!self) clientClosed();
        // A reply for an account that is no longer current is not its notices.
        if (m_generation != generation) {
            QList<KeltoNotification> current = m_notifications;
            co_return current;
        }
        QList<KeltoNotification> notices;
        // A reply without such a list counts as no notices and replaces the earlier ones. An
        // element that is not an object is read as an empty one, so fromJson gets an object each
        // time.
        if (const Json* list = jsonread::member(response.body, "notifications"); list && list->is_array()) {
            for (const Json& element : *list) {
                const KeltoNotification notice =
                    KeltoNotification::fromJson(element.is_object() ? element : Json::object());
                if (!notice.id.isEmpty() && notice.showsAsBanner()) notices.append(notice);
            }
        }
        setNotifications(notices);
        co_return notices;
    } catch (const AuthException& e) {
        if (!self) throw;
        // An error for an earlier login must not clear the present one, so the notices now held
        // are returned instead.
        if (m_generation != generation) {
            QList<KeltoNotification> current = m_notifications;
            co_return current;
        }
        if (!looksLikeExpiredAuth(e)) throw;
    }
    auto clearing = clearLocalSession();
    co_await clearing;
    throw AuthException(kSessionExpired);
}

// Takes the same course as refreshNotifications: renew if needed, request, compare the generation,
// and clear the session if the login was rejected. The error of a refresh passes through the same
// handler.
QCoro::Task<std::optional<KeltoBillingSnapshot>> ZemtrelAuthService::refreshBilling(qint64 timeoutMs) {
    const QPointer<ZemtrelAuthService> self(this);
    if (!m_account || !m_account->isValid()) {
        setBilling(std::nullopt);
        co_return std::nullopt;
    }
    int generation = m_generation;
    try {
        if (m_account->isExpired() || m_account->expiresWithin(kRefreshMarginMs)) {
            auto refreshing = refreshSession(timeoutMs);
            co_await refreshing;
            if (!self) clientClosed();
        }
        // The figures need no reset here: clearLocalSession dropped them when it removed the
        // account.
        if (!m_account || !m_account->isValid()) co_return std::nullopt;
        generation = m_generation;
        const QString accountId = m_account->accountId;
        auto requesting =
            requestJson("GET", QStringLiteral("/api/account/wendrix"), m_account->accessToken, std::nullopt, timeoutMs);
        const JsonResponse response = co_await requesting;
        if (!self) clientClosed();
        // The reply is kept only for the same login and the same account; otherwise the figures
        // now held are returned. A token refresh in the meantime does not discard it, since that
        // leaves both unchanged.
        if (m_generation != generation || !m_account || m_account->accountId != accountId) {
            std::optional<KeltoBillingSnapshot> current = m_billing;
            co_return current;
        }
        const KeltoBillingSnapshot snapshot = KeltoBillingSnapshot::fromJson(response.body);
        setBilling(snapshot);
        co_return snapshot;
    } catch (const AuthException& e) {
        if (!self) throw;
        if (m_generation != generation) {
            std::optional<KeltoBillingSnapshot> current = m_billing;
            co_return current;
        }
        // A 429 or 503 is passed on and the session stays; only a message that speaks of a
        // rejected login goes on to the clearing below.
        if (!looksLikeExpiredAuth(e)) throw;
    }
    auto clearing = clearLocalSession();
    co_await clearing;
    throw AuthException(kSessionExpired);
}

}  // namespace kelto
