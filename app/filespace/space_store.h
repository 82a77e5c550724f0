#pragma once

// The per-account catalogue of the file space and the only writer of its
// folder: "index.json" (the catalogue), "content" (the bytes of stored items
// and their recycle bin) and "office-recovery" (drafts of unsaved edits).
//
// Every operation that reads or changes the catalogue or writes files runs on
// one serial worker, in the order called; a failure never blocks the next.
// The catalogue the worker changes is published to the interface thread
// after each operation, so `items()` and `changed()` belong to that thread.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/filespace/space_item.h"
#include "app/filespace/space_results.h"
#include "engine/date_time.h"

namespace kelto {

class SerialQueue;
struct SpaceCatalogue;

class SpaceStore : public QObject {
    Q_OBJECT
public:
    explicit SpaceStore(QString root, QObject* parent = nullptr);
    ~SpaceStore() override;

    const QString& root() const { return m_root; }
    const QList<SpaceItem>& items() const { return m_items; }
    bool loaded() const { return m_loaded; }
    bool isDisposed() const { return m_disposed; }
    const std::optional<QString>& syncError() const { return m_syncError; }
    // Index writes so far (each may hold several changes made back to back).
    int indexWrites() const { return m_indexWrites; }

    // Catalogue.
    QCoro::Task<void> load();
    QCoro::Task<void> refresh();
    QCoro::Task<SpaceItem> create(QString name, QString text);
    QCoro::Task<SpaceItem> createBytes(QString name, QByteArray bytes, std::function<bool()> canWrite = {});
    QCoro::Task<SpaceItem> importFile(QString sourcePath);
    QCoro::Task<std::optional<SpaceItem>> trackFile(QString path, QString projectId, QString useLabel,
                                                    std::optional<DateTime> at = std::nullopt, QString baseFolder = {});
    QCoro::Task<void> markOpened(QString id);
    QCoro::Task<void> favorite(QString id);
    QCoro::Task<void> trash(QString id);
    QCoro::Task<void> restore(QString id);
    QCoro::Task<void> removeForever(QString id);
    QCoro::Task<void> unlink(QString id);
    QCoro::Task<void> rename(QString id, QString newName);
    void reportSyncError(const QString& message);
    void dispose();

    // Files (read-only, not in the chain).
    QCoro::Task<QString> filePath(QString id);
    QCoro::Task<std::optional<qint64>> fileSize(SpaceItem item);
    QCoro::Task<SpaceAvailability> availability(SpaceItem item);
    QCoro::Task<SpaceTextSnapshot> readTextSnapshot(QString id);
    QCoro::Task<SpaceBinarySnapshot> readBinarySnapshot(QString id);
    // Digest-checked writes; SpaceEditConflict when the file changed.
    QCoro::Task<void> writeText(QString id, QString text, QString expectedDigest);
    QCoro::Task<void> writeBinary(QString id, QByteArray bytes, QString expectedDigest);

    // Drafts.
    QCoro::Task<SpaceOfficeRecovery> writeOfficeRecovery(QString id, QByteArray bytes, QString baseDigest);
    QCoro::Task<SpaceOfficeRecovery> writeTextRecovery(QString id, QString text, QString baseDigest);
    QCoro::Task<QList<SpaceOfficeRecovery>> listOfficeRecoveries(QString id);
    QCoro::Task<void> removeOfficeRecovery(QString id, SpaceOfficeRecovery draft);
    QCoro::Task<QSet<QString>> itemsWithRecoveries();

    static constexpr qint64 kMaxTextBytes = 2'097'152;

    // Tests only: runs on the worker between an item write's temporary file
    // and its second check, with the target's path.
    void setBeforeSecondCheckForTesting(std::function<void(const QString&)> hook);

    // What one chained operation hands back to the interface thread.
    struct Outcome;

signals:
    void changed();

private:
    template <typename T>
    QCoro::Task<T> chained(std::function<T(SpaceCatalogue&, Outcome&)> op);
    void publish(const Outcome& outcome);
    SpaceItem itemNamed(const QString& id) const;

    QString m_root;
    QList<SpaceItem> m_items;
    bool m_loaded = false;
    bool m_disposed = false;
    std::optional<QString> m_syncError;
    int m_indexWrites = 0;
    quint64 m_published = 0;
    std::shared_ptr<SpaceCatalogue> m_catalogue;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace kelto
