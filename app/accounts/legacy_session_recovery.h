#pragma once
// Conversations kept by older versions in a "session_state.json" at the top
// of the application data folder or in "accounts/<name>/session_state.json".
// They carry no reliable account ownership, so nothing is merged on its own:
// the user picks a file, ticks conversations and confirms, and only then are
// copies added to the current account's state. The legacy files are opened
// read-only and never changed; importing the same conversations twice adds
// nothing.
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include "app/accounts/local_session_state.h"
#include "engine/failure.h"

namespace kelto {

// A failure the user can meet; its one Chinese message is shown as it is.
class LegacyRecoveryFailure : public Failure {
public:
    explicit LegacyRecoveryFailure(QString message);
    QString toString() const override { return message(); }
};

struct LegacySessionSource {
    // "session_state.json" or "accounts/<name>/session_state.json".
    QString relativePath;

    QString label() const;
    friend bool operator==(const LegacySessionSource&, const LegacySessionSource&) = default;
};

struct LegacySessionSnapshot {
    LegacySessionSource source;
    // Lower-case hexadecimal SHA-256 of the file's bytes as read.
    QString digest;
    // In file order, without those the file itself lists as deleted.
    QList<LocalProjectSession> projects;

    static QString recoveredGroupId(const QString& digest);
    static QString recoveredProjectId(const QString& digest, const QString& legacyId);
    // `state` with the selected conversations added under new ids in the
    // recovered group; ids already there or deleted later are skipped.
    // Fails with "请重新选择要恢复的对话。" for an empty or unknown selection.
    LocalSessionState mergeInto(const LocalSessionState& state, const QSet<QString>& selectedIds) const;
};

class LegacySessionRecovery {
public:
    static constexpr int kMaxSources = 250;
    static constexpr qint64 kMaxFileBytes = 33'554'432;
    static constexpr int kMaxProjects = 2'500;

    explicit LegacySessionRecovery(QString root);
    const QString& root() const { return m_root; }

    // Disk work runs on a worker.
    QCoro::Task<QList<LegacySessionSource>> listSources() const;
    QCoro::Task<LegacySessionSnapshot> read(LegacySessionSource source) const;
    // Fails when the file changed since the snapshot was read.
    QCoro::Task<void> validateUnchanged(LegacySessionSnapshot snapshot) const;

    // The same, on the calling thread.
    QList<LegacySessionSource> listSourcesNow() const;
    LegacySessionSnapshot readNow(const LegacySessionSource& source) const;
    void validateUnchangedNow(const LegacySessionSnapshot& snapshot) const;

private:
    QString m_root;
};

}  // namespace kelto
