#pragma once

// What the controller remembers of the runtime's information: the model
// catalog snapshot a run may reuse (with the account scope it belongs to)
// and the runtime-information loads still pending, shared by every caller
// with the same key. A generation counter makes older loads give nothing
// once a newer load starts or everything is invalidated.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/accounts/account_service_settings.h"
#include "app/runtime/runtime_info.h"
#include "engine/json.h"

namespace kelto {

class RuntimeInformationCache {
public:
    // A snapshot is reused while younger than this, by its own "fetchedAt".
    static constexpr qint64 kSnapshotFreshMs = 1'800'000;

    // The scope key of a catalog snapshot: the JSON text of
    // ["account:" + owner key, API base] when the owner key is not blank,
    // else ["token:" + token, "key:" + key, API base] (absent values as the
    // word "null"; the API base null when there is none).
    static QString scopeKey(const std::optional<QString>& accessToken, const std::optional<QString>& apiKey,
                            const std::optional<QString>& accountBaseUrl, const std::optional<QString>& ownerKey,
                            const AccountServiceSettings& settings);

    RuntimeInformationCache();
    ~RuntimeInformationCache();
    RuntimeInformationCache(const RuntimeInformationCache&) = delete;
    RuntimeInformationCache& operator=(const RuntimeInformationCache&) = delete;

    // ---- catalog snapshot ----
    // The cached snapshot when it belongs to `scope` and its "fetchedAt" (an
    // integer, milliseconds since the epoch) is at most 30 minutes before
    // `nowMs`; a time after now counts as old.
    std::optional<Json> freshSnapshot(const QString& scope, qint64 nowMs) const;
    void storeSnapshot(Json snapshot, QString scope);
    // Empties the cache when it holds `scope`'s snapshot; another scope's stays.
    void clearSnapshotFor(const QString& scope);
    const std::optional<Json>& snapshot() const { return m_snapshot; }
    const QString& snapshotScope() const { return m_snapshotScope; }

    // ---- runtime-information loads ----
    // Starts one load with the new generation.
    using Loader = std::function<QCoro::Task<std::optional<RuntimeInfo>>(qint64 generation)>;
    // The pending load of `scope` when there is one, else a new load that
    // raises the generation and is forgotten once it finishes.
    QCoro::Task<std::optional<RuntimeInfo>> load(QString scope, Loader loader);
    qint64 generation() const;
    int pendingLoads() const;

    // Raises the generation, forgets every pending load (they give nothing)
    // and empties the snapshot.
    void invalidate();

private:
    struct Loads;
    static QCoro::Task<std::optional<RuntimeInfo>> runAndForget(std::weak_ptr<Loads> loads, QString key,
                                                                qint64 generation, Loader loader);
    std::shared_ptr<Loads> m_loads;
    std::optional<Json> m_snapshot;
    QString m_snapshotScope;
};

}  // namespace kelto
