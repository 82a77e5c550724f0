/*
 * Keeps an ordered list of variables with one entry per name and lays it over a base process
 * environment. The runenv functions fill such a list from an account's token, key and base
 * address: known account and web names are blanked first, then the account names with a usable
 * value are set. Blanks stay in the list as entries, so appliedTo overwrites inherited values with
 * them.
 */
#include "app/runtime/run_environment.h"

#include <QUrl>

#include "engine/text.h"

namespace kelto {

void RunEnvironment::set(const QString& name, const QString& value) {
    for (auto& entry : m_entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

void RunEnvironment::add(const RunEnvironment& other) { add(other.m_entries); }

// Goes through set, so a repeated name takes the last value but keeps its first position.
void RunEnvironment::add(const QList<std::pair<QString, QString>>& pairs) {
    for (const auto& [name, value] : pairs) set(name, value);
}

std::optional<QString> RunEnvironment::value(const QString& name) const {
    for (const auto& entry : m_entries) {
        if (entry.first == name) return entry.second;
    }
    return std::nullopt;
}

Json RunEnvironment::toJson() const {
    Json object = Json::object();
    for (const auto& [name, value] : m_entries) object[name.toStdString()] = value.toStdString();
    return object;
}

QProcessEnvironment RunEnvironment::appliedTo(QProcessEnvironment base) const {
    for (const auto& [name, value] : m_entries) base.insert(name, value);
    return base;
}

namespace runenv {

std::optional<QString> firstNonEmptyString(const QList<std::optional<QString>>& values) {
    for (const auto& value : values) {
        if (!value) continue;
        const QString trimmed = text::trimmed(*value);
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> zemtrelApiBaseUrlFor(const std::optional<QString>& baseUrl,
                                            const AccountServiceSettings& settings) {
    if (!baseUrl) return std::nullopt;
    const QString trimmed = text::trimmed(*baseUrl);
    if (trimmed.isEmpty()) return std::nullopt;
    // An address without a scheme, such as a bare host and path, parses with no host and is
    // returned trimmed. Otherwise the host must equal a listed one apart from case; port and path
    // play no part, and a subdomain does not match.
    const QString host = QUrl(trimmed).host().toLower();
    if (!host.isEmpty()) {
        for (const QString& makerHost : settings.makerAuthHosts) {
            if (makerHost.toLower() == host) return settings.makerApiBaseUrl;
        }
    }
    return trimmed;
}

RunEnvironment zemtrelRuntimeEnvironment(const std::optional<QString>& accessToken,
                                         const std::optional<QString>& apiKey, const std::optional<QString>& baseUrl,
                                         const AccountServiceSettings& settings) {
    static const char* const kBlanked[] = {
        "ZEMTREL_ACCESS_TOKEN",
        "ZEMTREL_ACCOUNT_TOKEN",
        "ZEMTREL_API_KEY",
        "KELTO_ZEMTREL_TOKEN",
        "ZEMTREL_ACCOUNT_BASE_URL",
        "ZEMTREL_API_BASE_URL",
        "ZEMTREL_BASE_URL",
        "KELTO_WEB_SEARCH_ENDPOINT",
        "KELTO_WEB_SEARCH_API_KEY",
        "KELTO_WEB_SEARCH_PROVIDER",
        "KELTO_WEB_FETCH_ENDPOINT",
        "KELTO_WEB_FETCH_API_KEY",
        "MORSK_V3_ZEMTREL_TOKEN",
        "WENDRIX_WEB_SEARCH_ENDPOINT",
        "WENDRIX_WEB_SEARCH_API_KEY",
        "WENDRIX_WEB_SEARCH_PROVIDER",
        "WENDRIX_WEB_FETCH_ENDPOINT",
        "WENDRIX_WEB_FETCH_API_KEY",
    };
    RunEnvironment env;
    // Presence counts, not content: a blank but present input still blanks the names above, while
    // three absent ones leave the inherited environment untouched.
    if (!accessToken && !apiKey && !baseUrl) return env;
    for (const char* name : kBlanked) env.set(QString::fromLatin1(name), QString());
    // The API key takes precedence here: with key K and token T, ZEMTREL_ACCESS_TOKEN is K while
    // ZEMTREL_ACCOUNT_TOKEN is T; with T alone, both are T.
    if (const auto token = firstNonEmptyString({apiKey, accessToken}))
        env.set(QStringLiteral("ZEMTREL_ACCESS_TOKEN"), *token);
    if (const auto token = firstNonEmptyString({accessToken})) env.set(QStringLiteral("ZEMTREL_ACCOUNT_TOKEN"), *token);
    if (const auto key = firstNonEmptyString({apiKey})) env.set(QStringLiteral("ZEMTREL_API_KEY"), *key);
    if (const auto base = firstNonEmptyString({baseUrl})) {
        // The account address stays as given, trimmed, while both API names may be redirected to
        // makerApiBaseUrl.
        env.set(QStringLiteral("ZEMTREL_ACCOUNT_BASE_URL"), *base);
        if (const auto api = zemtrelApiBaseUrlFor(base, settings)) {
            env.set(QStringLiteral("ZEMTREL_API_BASE_URL"), *api);
            env.set(QStringLiteral("ZEMTREL_BASE_URL"), *api);
        }
        env.set(QStringLiteral("ZEMTREL_SERVICE_CODE"), QStringLiteral("kelto"));
    }
    return env;
}

}  // namespace runenv
}  // namespace kelto
