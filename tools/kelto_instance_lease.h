#pragma once
// An exclusive, non-blocking advisory lock on "startup.lock" in a private
// folder, held for as long as the lease lives.

#include <QString>

#include "engine/failure.h"

namespace kelto {

class KeltoInstanceLeaseError : public Failure {
public:
    enum class Kind { Busy, Unavailable };
    explicit KeltoInstanceLeaseError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class KeltoInstanceLease {
public:
    static constexpr const char* kFileName = "startup.lock";

    // Throws KeltoInstanceLeaseError, or FileSystemError when the folder
    // cannot be created.
    static KeltoInstanceLease acquire(const QString& directory);

    KeltoInstanceLease(KeltoInstanceLease&& other) noexcept;
    KeltoInstanceLease& operator=(KeltoInstanceLease&& other) noexcept;
    KeltoInstanceLease(const KeltoInstanceLease&) = delete;
    KeltoInstanceLease& operator=(const KeltoInstanceLease&) = delete;
    // Closing the descriptor releases the lock.
    ~KeltoInstanceLease();

    int descriptor() const { return m_descriptor; }

private:
    explicit KeltoInstanceLease(int descriptor) : m_descriptor(descriptor) {}
    int m_descriptor = -1;
};

}  // namespace kelto
