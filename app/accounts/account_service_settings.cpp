/*
 * Builds the account service's addresses and client id in layers: build macros first, then
 * overrides from arguments or the environment. Address overrides pass isAllowedBase before they
 * replace a default. The stored addresses stay as given; readers should use resolvedAuthBase() and
 * resolvedApiBase(), which normalise them and work out an API base when none is set.
 */
#include "app/accounts/account_service_settings.h"

#include <QUrl>

#include "engine/diagnostics.h"
#include "engine/text.h"

#ifndef KELTO_ACCOUNT_AUTH_BASE_URL
#define KELTO_ACCOUNT_AUTH_BASE_URL "https://account.zemtrel.com"
#endif
#ifndef KELTO_ACCOUNT_API_BASE_URL
#define KELTO_ACCOUNT_API_BASE_URL ""
#endif
#ifndef KELTO_ACCOUNT_CLIENT_ID
#define KELTO_ACCOUNT_CLIENT_ID "kelto-desktop"
#endif
#ifndef KELTO_ACCOUNT_MAKER_HOSTS
// A comma-separated list that defaults() splits; resolvedApiBase() compares its entries trimmed
// and without regard to case.
#define KELTO_ACCOUNT_MAKER_HOSTS "account.zemtrel.com,accounts.zemtrel.com"
#endif
#ifndef KELTO_ACCOUNT_MAKER_API_BASE_URL
#define KELTO_ACCOUNT_MAKER_API_BASE_URL "https://api.zemtrel.com"
#endif

namespace kelto {

namespace {

// The override when it is allowed; otherwise the current value, with a note.
void applyOverride(QString& target, const QString& value, const char* name) {
    // Blank means "not set", so it keeps the current value without a diagnostic.
    if (text::isBlank(value)) return;
    if (!AccountServiceSettings::isAllowedBase(value)) {
        diagnostic(
            QStringLiteral("account service setting %1 refused: not https and not loopback").arg(QLatin1String(name)));
        return;
    }
    target = value;
}

}  // namespace

AccountServiceSettings AccountServiceSettings::defaults() {
    AccountServiceSettings s;
    s.defaultAuthBaseUrl = QStringLiteral(KELTO_ACCOUNT_AUTH_BASE_URL);
    // The two start equal, but overrides touch only authBaseUrl, so the build's address remains
    // known.
    s.authBaseUrl = s.defaultAuthBaseUrl;
    s.apiBaseUrl = QStringLiteral(KELTO_ACCOUNT_API_BASE_URL);
    s.clientId = QStringLiteral(KELTO_ACCOUNT_CLIENT_ID);
    s.makerAuthHosts = QStringLiteral(KELTO_ACCOUNT_MAKER_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.makerApiBaseUrl = QStringLiteral(KELTO_ACCOUNT_MAKER_API_BASE_URL);
    return s;
}

AccountServiceSettings AccountServiceSettings::withBaseUrls(const QString& authBaseUrl, const QString& apiBaseUrl) {
    AccountServiceSettings s = defaults();
    applyOverride(s.authBaseUrl, authBaseUrl, "auth base");
    applyOverride(s.apiBaseUrl, apiBaseUrl, "API base");
    return s;
}

AccountServiceSettings AccountServiceSettings::fromEnvironment() {
    AccountServiceSettings s = withBaseUrls(qEnvironmentVariable("KELTO_ACCOUNT_AUTH_BASE_URL"),
                                            qEnvironmentVariable("KELTO_ACCOUNT_API_BASE_URL"));
    const QString clientId = text::trimmed(qEnvironmentVariable("KELTO_ACCOUNT_CLIENT_ID"));
    // The client id is only trimmed, not checked; a blank one leaves the build's id in place.
    if (!clientId.isEmpty()) s.clientId = clientId;
    return s;
}

QString AccountServiceSettings::normalizeBase(const QString& url) {
    QString out = text::trimmed(url);
    // Removes a single slash: "host/" becomes "host", while "host//" becomes "host/".
    if (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

bool AccountServiceSettings::isAllowedBase(const QString& url) {
    const QUrl parsed(normalizeBase(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = parsed.host().toLower();
    // QUrl::host() returns an IPv6 address without brackets, hence "::1". These are exact
    // comparisons, so a name that merely begins with "localhost" is refused.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

QString AccountServiceSettings::resolvedAuthBase() const { return normalizeBase(authBaseUrl); }

// An explicit API base wins. Otherwise an auth host found in makerAuthHosts selects
// makerApiBaseUrl, and for another host the auth base serves as the API base too. Only the host is
// compared; scheme, port and path play no part.
QString AccountServiceSettings::resolvedApiBase() const {
    QString configured = normalizeBase(apiBaseUrl);
    if (!configured.isEmpty()) return configured;
    QString auth = resolvedAuthBase();
    const QString host = QUrl(auth).host().toLower();
    for (const QString& maker : makerAuthHosts) {
        if (host == text::trimmed(maker).toLower()) return normalizeBase(makerApiBaseUrl);
    }
    return auth;
}

}  // namespace kelto
