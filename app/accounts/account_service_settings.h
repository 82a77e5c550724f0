#pragma once
// Where the account service lives and how the client names itself to it.
// Defaults come from the build; KELTO_ACCOUNT_AUTH_BASE_URL,
// KELTO_ACCOUNT_API_BASE_URL and KELTO_ACCOUNT_CLIENT_ID override them for
// development and scripts/run.
#include <QString>
#include <QStringList>

namespace kelto {

struct AccountServiceSettings {
    // The build's auth base, the server of a stored session that names none.
    QString defaultAuthBaseUrl;
    QString authBaseUrl;
    // Empty: derived from the auth base.
    QString apiBaseUrl;
    QString clientId;
    // The maker's own account-service hosts, whose API lives at makerApiBaseUrl.
    QStringList makerAuthHosts;
    QString makerApiBaseUrl;

    static AccountServiceSettings defaults();
    // The defaults with the environment's overrides; an address that is
    // neither https nor loopback is refused with a diagnostic.
    static AccountServiceSettings fromEnvironment();
    // The defaults with these addresses, checked like the environment's.
    static AccountServiceSettings withBaseUrls(const QString& authBaseUrl, const QString& apiBaseUrl = {});

    // Trimmed, one trailing "/" removed.
    static QString normalizeBase(const QString& url);
    // https, or http to 127.0.0.1, ::1 or localhost.
    static bool isAllowedBase(const QString& url);
    // The auth base normalised and, when the API base is empty, the API base
    // derived from it.
    QString resolvedAuthBase() const;
    QString resolvedApiBase() const;
};

}  // namespace kelto
