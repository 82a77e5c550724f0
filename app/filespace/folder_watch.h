#pragma once

// Changes to the files below a folder, as the project watch needs them: one
// watch per folder, skipped folder names never entered, new folders watched
// as they appear, deletions not reported. Linux uses inotify.

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace kelto {

class FolderWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FolderWatch() override;
    // Folders watched so far.
    virtual int folderCount() const = 0;

signals:
    // A file below the folder was created, written or moved in (absolute path).
    void fileChanged(const QString& path);
    // Set-up or reading failed; reported once per kind of failure.
    void failed(const QString& message);
    // The first walk is done and every folder found is watched.
    void ready();
};

using FolderWatchFactory =
    std::function<std::unique_ptr<FolderWatch>(const QString& root, const QSet<QString>& skipped)>;

// The system's watch; starts its first walk on a worker at once.
std::unique_ptr<FolderWatch> makeSystemFolderWatch(const QString& root, const QSet<QString>& skipped);

}  // namespace kelto
