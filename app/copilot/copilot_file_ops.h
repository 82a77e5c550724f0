#pragma once

// File operations confined to one root folder (a project, or the file space's
// content folder). Paths are relative to the root; anything that would leave
// it, textually or through a symbolic link, is refused. Deleting moves the
// entry into a time-stamped folder of the project's trash, never removes it.
// Disk work runs on a worker.

#include <QString>

#include <functional>

#include "app/copilot/copilot_file_ports.h"

namespace kelto {

class CopilotFileOps final : public CopilotTextFilePort, public CopilotFileManagerPort {
public:
    // Called after a successful read ("读取过") or write ("创建或修改过")
    // with the absolute path.
    using ChangeHook = std::function<void(const QString& absolutePath, const QString& verb)>;

    explicit CopilotFileOps(QString root, ChangeHook onChange = {});

    const QString& root() const { return m_root; }

    QCoro::Task<QString> readText(QString relPath) override;
    QCoro::Task<void> writeText(QString relPath, QString text) override;
    QCoro::Task<std::optional<DateTime>> textModifiedAt(QString relPath) override;

    QCoro::Task<QList<CopilotFsEntry>> list(QString relFolder) override;
    QList<CopilotFileSuggestion> suggestionsFor(const QList<CopilotFsEntry>& entries) const override;
    QCoro::Task<void> createDirectory(QString relParent, QString name) override;
    QCoro::Task<void> rename(QString relPath, QString newName) override;
    QCoro::Task<void> move(QString relPath, QString relTargetFolder) override;
    QCoro::Task<QString> deleteToTrash(QString relPath) override;
    QCoro::Task<void> revealInFinder(QString relPath) override;

    // The same, for callers already on a worker; `stamp` names the trash folder.
    void renameNow(const QString& relPath, const QString& newName) const;
    QString deleteToTrashNow(const QString& relPath, const QString& stamp) const;

    // Renames `from` to `to` without ever replacing what is at `to`, even when
    // it appears meanwhile (renameat2 RENAME_NOREPLACE; where the file system
    // lacks it, link+unlink for files and a checked rename for folders). The
    // entry itself moves: a symbolic link is not followed. Throws
    // FileSystemError (EEXIST when the target exists).
    static void renameNoReplace(const QString& from, const QString& to);

    static constexpr qint64 kMaxTextBytes = 2'097'152;

private:
    QString m_root;
    ChangeHook m_onChange;
};

}  // namespace kelto
