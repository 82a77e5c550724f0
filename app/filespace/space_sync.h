#pragma once

// Turns what agent runs do with files into file-space entries: the files
// named by runtime events and final results, and the documents that appear
// in a run's project folder while it runs (the project watch).

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "app/filespace/folder_watch.h"
#include "engine/clock.h"
#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

class SpaceStore;

class SpaceSync : public QObject {
    Q_OBJECT
public:
    // `clock` times the project watch's settling (Clock::current() when null).
    explicit SpaceSync(SpaceStore* store, FolderWatchFactory watchFactory = {}, Clock* clock = nullptr,
                       QObject* parent = nullptr);
    ~SpaceSync() override;

    QCoro::Task<void> acceptEvent(Json event, QString baseFolder, QString projectId,
                                  std::optional<DateTime> at = std::nullopt);
    QCoro::Task<void> acceptResult(Json result, QString baseFolder, QString projectId);
    QCoro::Task<void> record(QString path, QString useLabel, QString baseFolder, QString projectId,
                             std::optional<DateTime> at = std::nullopt);

    // Watches `folder` for the run keyed by `key`; the token ends it.
    QCoro::Task<int> watchProject(QString key, QString folder);
    QCoro::Task<void> stopWatching(QString key, int token);
    void dispose();

    bool isWatching(const QString& key) const { return m_watches.count(key) > 0; }
    // Folders the key's watch holds so far (its first walk runs on a worker).
    int watchedFolders(const QString& key) const;
    // Records waiting for their file to settle.
    int pendingRecords() const;

    static constexpr qint64 kDebounceMs = 200;
    static const QSet<QString>& skippedFolders();
    static const QSet<QString>& watchedExtensions();

private:
    void onWatchedChange(const QString& key, const QString& root, const QString& path);
    void fail(const QString& message);
    QCoro::Task<void> recordWatched(QString path, QString root, QString key);

    QPointer<SpaceStore> m_store;
    FolderWatchFactory m_factory;
    Clock* m_clock = nullptr;
    std::map<QString, std::unique_ptr<FolderWatch>> m_watches;
    std::map<QString, int> m_generations;
    int m_generation = 0;
    std::map<QString, Timer> m_timers;
    bool m_disposed = false;
};

}  // namespace kelto
