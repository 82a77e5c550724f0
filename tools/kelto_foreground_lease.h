#pragma once

// An exclusive period of foreground control, and a visible trace of one that
// did not finish: the lock "startup.lock" held while a lease or a maintenance
// step runs, and the marker "input-state.json" from acquisition to completion.

#include <QString>

#include <functional>
#include <optional>

#include "engine/failure.h"
#include "tools/kelto_instance_lease.h"

namespace kelto {

class KeltoForegroundLeaseError : public Failure {
public:
    enum class Kind { Busy, Interrupted, Unavailable, ConfirmationRequired, DriverRunning };
    explicit KeltoForegroundLeaseError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class KeltoForegroundLease {
public:
    enum class State { Idle, Busy, Interrupted };
    static QString rawValue(State state);

    static constexpr const char* kMarkerName = "input-state.json";

    // "<Application Support>/<bundle identifier>/foreground-control".
    static QString defaultDirectory();

    // Every operation throws KeltoForegroundLeaseError; recover passes a
    // failure of `hasActiveDriver` on unchanged.
    static State inspect(const QString& directory);
    static KeltoForegroundLease acquire(const QString& directory);
    static void recover(const QString& directory, bool confirmed, const std::function<bool()>& hasActiveDriver);
    void complete();

    const QString& identifier() const { return m_token; }

    KeltoForegroundLease(KeltoForegroundLease&&) noexcept = default;
    KeltoForegroundLease& operator=(KeltoForegroundLease&&) noexcept = default;
    // Releases the lock; the marker stays unless the lease was completed.
    ~KeltoForegroundLease() = default;

private:
    KeltoForegroundLease(KeltoInstanceLease lock, QString directory, QString token)
        : m_lock(std::move(lock)), m_directory(std::move(directory)), m_token(std::move(token)) {}

    KeltoInstanceLease m_lock;
    QString m_directory;
    QString m_token;
    bool m_completed = false;
};

}  // namespace kelto
