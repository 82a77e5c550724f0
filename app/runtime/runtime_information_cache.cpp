/*
 * Keeps one catalog snapshot with its scope and lets callers share runtime-information loads that
 * are still pending. load either joins the pending entry of a scope or starts a loader through
 * runAndForget, which removes its own entry when done. The loader receives the generation it was
 * started with and can compare it with generation() to find out that it is out of date. The
 * pending table sits behind a shared pointer, because a load may finish after the cache is gone.
 */
#include "app/runtime/runtime_information_cache.h"

#include "app/accounts/shared_result.h"
#include "app/runtime/run_environment.h"
#include "engine/text.h"

namespace kelto {

struct RuntimeInformationCache::Loads {
    // The generation tells which load made the entry, so a finishing load can recognise its own.
    struct Pending {
        qint64 generation = 0;
        SharedResult<std::optional<RuntimeInfo>> result;
    };
    qint64 generation = 0;
    QHash<QString, Pending> pending;
};

namespace {

std::string s(const QString& text) { return text.toStdString(); }

}  // namespace

QString RuntimeInformationCache::scopeKey(const std::optional<QString>& accessToken,
                                          const std::optional<QString>& apiKey,
                                          const std::optional<QString>& accountBaseUrl,
                                          const std::optional<QString>& ownerKey,
                                          const AccountServiceSettings& settings) {
    const auto api = runenv::zemtrelApiBaseUrlFor(accountBaseUrl, settings);
    Json scope = Json::array();
    // The owner key takes precedence over the credentials, so a new token for the same owner keeps
    // the same scope. Owner "u1" without an API base gives ["account:u1",null].
    if (ownerKey && !text::isBlank(*ownerKey)) {
        scope.push_back(s(QStringLiteral("account:") + text::trimmed(*ownerKey)));
    } else {
        scope.push_back(s(QStringLiteral("token:") + accessToken.value_or(QStringLiteral("null"))));
        scope.push_back(s(QStringLiteral("key:") + apiKey.value_or(QStringLiteral("null"))));
    }
    if (api) {
        scope.push_back(s(*api));
    } else {
        scope.push_back(nullptr);
    }
    return dumpJsonString(scope);
}

RuntimeInformationCache::RuntimeInformationCache() : m_loads(std::make_shared<Loads>()) {}

RuntimeInformationCache::~RuntimeInformationCache() = default;

std::optional<Json> RuntimeInformationCache::freshSnapshot(const QString& scope, qint64 nowMs) const {
    if (!m_snapshot || m_snapshotScope != scope) return std::nullopt;
    const Json* fetched =
        m_snapshot->is_object() && m_snapshot->contains("fetchedAt") ? &(*m_snapshot)["fetchedAt"] : nullptr;
    // A missing or fractional "fetchedAt" makes the snapshot count as not fresh.
    if (!fetched || !fetched->is_number_integer()) return std::nullopt;
    const qint64 age = nowMs - fetched->get<qint64>();
    // The upper bound is exclusive: an age of 1,799,999 ms passes, 1,800,000 ms does not.
    if (age < 0 || age >= kSnapshotFreshMs) return std::nullopt;
    return m_snapshot;
}

void RuntimeInformationCache::storeSnapshot(Json snapshot, QString scope) {
    m_snapshot = std::move(snapshot);
    m_snapshotScope = std::move(scope);
}

void RuntimeInformationCache::clearSnapshotFor(const QString& scope) {
    if (!m_snapshot || m_snapshotScope != scope) return;
    m_snapshot.reset();
    m_snapshotScope.clear();
}

QCoro::Task<std::optional<RuntimeInfo>> RuntimeInformationCache::load(QString scope, Loader loader) {
    Json keyParts = Json::array();
    keyParts.push_back(s(scope));
    keyParts.push_back(true);
    const QString key = dumpJsonString(keyParts);
    SharedResult<std::optional<RuntimeInfo>> shared;
    if (auto it = m_loads->pending.constFind(key); it != m_loads->pending.cend()) {
        // A joining caller gets the earlier load's result; its own loader is not run and the
        // generation stays.
        shared = it->result;
    } else {
        // The counter is shared by all scopes: if scope A loads as 1 and scope B then starts as 2,
        // A's loader finds itself outdated.
        const qint64 generation = ++m_loads->generation;
        // If the loader finishes without suspending, the erase in runAndForget has already run by
        // the time this returns, and an entry inserted afterwards would stay behind.
        shared =
            SharedResult<std::optional<RuntimeInfo>>::start(runAndForget(m_loads, key, generation, std::move(loader)));
        // A load that finished at once has nothing left to share.
        if (!shared.isDone()) m_loads->pending.insert(key, Loads::Pending{generation, shared});
    }
    auto waiting = shared.wait();
    std::optional<RuntimeInfo> info = co_await waiting;
    co_return info;
}

// Runs one load and forgets it afterwards, unless the key has been taken
// over by a later load meanwhile.
QCoro::Task<std::optional<RuntimeInfo>> RuntimeInformationCache::runAndForget(std::weak_ptr<Loads> loads, QString key,
                                                                              qint64 generation, Loader loader) {
    std::optional<RuntimeInfo> info;
    try {
        auto loading = loader(generation);
        info = co_await loading;
    } catch (const std::exception&) {
        info.reset();  // a failed load gives nothing
    }
    // The cache may have been destroyed during the wait, hence the weak pointer.
    if (auto alive = loads.lock()) {
        auto it = alive->pending.find(key);
        // Say a load started as 1, invalidate made it 2 and a new load of the same key is 3: when
        // the first one ends it finds 3 and leaves that entry alone.
        if (it != alive->pending.end() && it->generation == generation) alive->pending.erase(it);
    }
    co_return info;
}

qint64 RuntimeInformationCache::generation() const { return m_loads->generation; }

int RuntimeInformationCache::pendingLoads() const { return int(m_loads->pending.size()); }

// Loads already running are not stopped and their callers keep waiting on their own shared result;
// clearing the table only keeps later callers from joining them.
void RuntimeInformationCache::invalidate() {
    ++m_loads->generation;
    m_loads->pending.clear();
    m_snapshot.reset();
    m_snapshotScope.clear();
}

}  // namespace kelto
