#pragma once

// What the project's file manager and code editor views need of the project
// files; CopilotFileOps implements both.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

#include "app/copilot/copilot_fs_entry.h"
#include "engine/date_time.h"

namespace kelto {

class CopilotTextFilePort {
public:
    virtual ~CopilotTextFilePort();
    virtual QCoro::Task<QString> readText(QString relPath) = 0;
    virtual QCoro::Task<void> writeText(QString relPath, QString text) = 0;
    virtual QCoro::Task<std::optional<DateTime>> textModifiedAt(QString relPath) = 0;
};

class CopilotFileManagerPort {
public:
    virtual ~CopilotFileManagerPort();
    virtual QCoro::Task<QList<CopilotFsEntry>> list(QString relFolder) = 0;
    virtual QList<CopilotFileSuggestion> suggestionsFor(const QList<CopilotFsEntry>& entries) const = 0;
    virtual QCoro::Task<void> createDirectory(QString relParent, QString name) = 0;
    virtual QCoro::Task<void> rename(QString relPath, QString newName) = 0;
    virtual QCoro::Task<void> move(QString relPath, QString relTargetFolder) = 0;
    // The trash path of the moved entry, relative to the root.
    virtual QCoro::Task<QString> deleteToTrash(QString relPath) = 0;
    virtual QCoro::Task<void> revealInFinder(QString relPath) = 0;
};

}  // namespace kelto
