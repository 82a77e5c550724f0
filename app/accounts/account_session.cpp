/*
 * Converts a signed-in session to and from JSON, answers expiry questions against the current
 * Clock, and derives the hash and storage identity of a session. toJson and fromJson share their
 * key names, so a new field has to be added to both, and to qHash as well.
 */
#include "app/accounts/account_session.h"

#include <QHash>

#include "app/accounts/account_storage_identity.h"
#include "engine/clock.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

void putOptional(Json& out, const char* key, const std::optional<QString>& value) {
    // An absent value leaves its key out instead of writing null.
    if (value) out[key] = value->toStdString();
}

}  // namespace

bool AccountSession::isExpired() const {
    // A session without an expiry time counts as not expired, here and in expiresWithin. The
    // comparison is strict, so the exact expiry instant is not yet expired.
    if (!expiresAt) return false;
    return Clock::current().epochMicros() > expiresAt->epochMicros();
}

bool AccountSession::expiresWithin(qint64 millis) const {
    if (!expiresAt) return false;
    // Milliseconds become microseconds: for 60,000 ms, a token with 59 s left gives true and one
    // with exactly 60 s left gives false. One already expired gives true for zero or more.
    return Clock::current().epochMicros() + millis * 1000 > expiresAt->epochMicros();
}

Json AccountSession::toJson() const {
    Json out = Json::object();
    out["accountId"] = accountId.toStdString();
    putOptional(out, "email", email);
    putOptional(out, "displayName", displayName);
    out["accessToken"] = accessToken.toStdString();
    putOptional(out, "zemtrelApiKey", zemtrelApiKey);
    putOptional(out, "refreshToken", refreshToken);
    if (expiresAt) out["expiresAt"] = expiresAt->toIso8601().toStdString();
    out["provider"] = provider.toStdString();
    putOptional(out, "serverBaseUrl", serverBaseUrl);
    putOptional(out, "scope", scope);
    return out;
}

AccountSession AccountSession::fromJson(const Json& object) {
    AccountSession s;
    // A missing id or access token becomes empty text, which isValid() then rejects.
    s.accountId = jsonread::optText(object, "accountId").value_or(QString());
    s.email = jsonread::optText(object, "email");
    s.displayName = jsonread::optText(object, "displayName");
    s.accessToken = jsonread::optText(object, "accessToken").value_or(QString());
    const Json* key = jsonread::member(object, "zemtrelApiKey");
    // Falls back to the second spelling when the first is absent or null. toJson writes only
    // "zemtrelApiKey", so saving settles on that one.
    s.zemtrelApiKey = jsonread::optText(object, key && !key->is_null() ? "zemtrelApiKey" : "zemtrel_api_key");
    s.refreshToken = jsonread::optText(object, "refreshToken");
    s.expiresAt = jsonread::optDateTime(object, "expiresAt");
    s.provider = jsonread::optText(object, "provider").value_or(QStringLiteral("zemtrel"));
    s.serverBaseUrl = jsonread::optText(object, "serverBaseUrl");
    s.scope = jsonread::optText(object, "scope");
    return s;
}

// Covers the fields that the defaulted operator== compares; a field hashed here but not compared
// there would let equal sessions hash differently.
size_t qHash(const AccountSession& s, size_t seed) {
    const auto opt = [](const std::optional<QString>& v) { return v ? qHash(*v) ^ 0x9e37u : 0u; };
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.accountId);
    seed = combine(seed, opt(s.email));
    seed = combine(seed, opt(s.displayName));
    seed = combine(seed, s.accessToken);
    seed = combine(seed, opt(s.zemtrelApiKey));
    seed = combine(seed, opt(s.refreshToken));
    // Doubling leaves the lowest bit free for the UTC flag: 1000 µs gives 2001 in UTC and 2000
    // otherwise. A missing time hashes as -1.
    seed = combine(seed, s.expiresAt ? s.expiresAt->epochMicros() * 2 + (s.expiresAt->isUtc() ? 1 : 0) : qint64(-1));
    seed = combine(seed, s.provider);
    seed = combine(seed, opt(s.serverBaseUrl));
    seed = combine(seed, opt(s.scope));
    return seed;
}

AccountStorageIdentity accountStorageIdentityFor(const AccountSession& session, const QString& server) {
    return AccountStorageIdentity(session.accountId, session.provider, server);
}

}  // namespace kelto
