/*
 * Hands out ports that do little more than append lines to a shared log. The log and the failure
 * settings are held through shared pointers, so entries keep their call order across objects, a
 * setting changed later affects ports already made, and a port can outlive its factory. Load and
 * checkpoint calls log first and then fail, while a failed recording is reported to the store
 * instead of thrown. Watches sit in one map that the factory shares with its syncs.
 */
#include "app/shell/testing/recording_file_space.h"

#include "engine/failure.h"

namespace kelto::test {

namespace {

using Log = std::shared_ptr<QStringList>;
using Failures = std::shared_ptr<RecordingFileSpaceFailures>;

// Called from coroutines, so the StateError is kept in the returned task and reaches the caller
// when it awaits that task.
void failWith(const std::optional<QString>& failure) {
    if (failure) throw StateError(*failure);
}

class Store final : public SpaceStorePort {
public:
    Store(Log log, Failures failures, QString path)
        : m_log(std::move(log)), m_failures(std::move(failures)), m_path(std::move(path)) {}

    // The attempt is logged before the failure, so a test can see a load that failed.
    QCoro::Task<void> load() override {
        m_log->append("store.load " + m_path);
        failWith(m_failures->storeLoad);
        co_return;
    }
    void reportSyncError(const QString& error) override { m_log->append("store.reportSyncError " + error); }
    // Joins with a slash and logs nothing: path p and item x give p/x.
    QCoro::Task<QString> filePath(QString itemId) override { co_return m_path + "/" + itemId; }
    void dispose() override { m_log->append("store.dispose " + m_path); }

private:
    Log m_log;
    Failures m_failures;
    QString m_path;
};

// Keeps a number that tags its log lines, which tells a replaced sync from its successor. Once
// disposed it records nothing and changes no watch, though a second dispose would still be logged.
class Sync final : public SpaceSyncPort {
public:
    Sync(Log log, Failures failures, std::shared_ptr<SpaceStorePort> store,
         std::shared_ptr<QHash<QString, int>> watches, int number)
        : m_log(std::move(log)),
          m_failures(std::move(failures)),
          m_store(std::move(store)),
          m_watches(std::move(watches)),
          m_tag(QString::number(number)) {}

    QCoro::Task<void> acceptEvent(Json event, QString workspaceRoot, QString projectId,
                                  std::optional<DateTime>) override {
        recordAs("sync.acceptEvent " + m_tag + " " + projectId + " " + workspaceRoot + " " +
                 QString::fromStdString(event.dump()));
        co_return;
    }
    QCoro::Task<void> acceptResult(Json result, QString workspaceRoot, QString projectId) override {
        recordAs("sync.acceptResult " + m_tag + " " + projectId + " " + workspaceRoot + " " +
                 QString::fromStdString(result.dump()));
        co_return;
    }
    QCoro::Task<void> record(QString path, QString sourceLabel, QString workspaceRoot, QString projectId,
                             std::optional<DateTime>) override {
        recordAs("sync.record " + m_tag + " " + projectId + " " + path + " " + sourceLabel + " " + workspaceRoot);
        co_return;
    }
    QCoro::Task<int> watchProject(QString projectId, QString workspaceRoot) override {
        // Tokens count up from 1 within a sync and are handed out even after dispose, when the
        // token stands for no watch.
        const int token = ++m_tokens;
        if (m_disposed) co_return token;
        m_log->append("sync.watchProject " + m_tag + " " + projectId + " " + workspaceRoot);
        // Inserting replaces the token held for the same conversation, which is how a newer watch
        // takes over from an older one.
        m_watches->insert(projectId, token);
        co_return token;
    }
    QCoro::Task<void> stopWatching(QString projectId, int token) override {
        // Only the current token ends a watch. If a conversation is watched twice, with tokens 1
        // and 2, the map holds 2: stopping with 1 does nothing and stopping with 2 removes it. A
        // conversation that is not watched reads as 0, which no issued token equals.
        if (m_disposed || m_watches->value(projectId) != token) co_return;
        m_log->append("sync.stopWatching " + m_tag + " " + projectId + " " + QString::number(token));
        m_watches->remove(projectId);
        co_return;
    }
    void dispose() override {
        m_log->append("sync.dispose " + m_tag);
        m_disposed = true;
        // This is the factory's own map, so a test sees the watches gone as soon as the sync is
        // disposed.
        m_watches->clear();
    }

private:
    // Common end of the three recording calls. The disposed test comes first, so a late recording
    // neither logs nor reports an error.
    void recordAs(const QString& line) {
        if (m_disposed) return;
        // The failure takes the place of the recording's line: the log gains a
        // store.reportSyncError entry with the failure text, and the awaiting caller sees a normal
        // return.
        if (m_failures->record) {
            m_store->reportSyncError(*m_failures->record);
            return;
        }
        m_log->append(line);
    }

    Log m_log;
    Failures m_failures;
    std::shared_ptr<SpaceStorePort> m_store;
    std::shared_ptr<QHash<QString, int>> m_watches;
    QString m_tag;
    int m_tokens = 0;
    bool m_disposed = false;
};

class Workbench final : public OfficeWorkbenchPort {
public:
    Workbench(Log log, Failures failures, int number)
        : m_log(std::move(log)), m_failures(std::move(failures)), m_tag(QString::number(number)) {}

    void suspend() override { m_log->append("workbench.suspend " + m_tag); }
    void resume() override { m_log->append("workbench.resume " + m_tag); }
    QCoro::Task<void> checkpointDirtyTabs() override {
        m_log->append("workbench.checkpointDirtyTabs " + m_tag);
        // Thrown after the log line, so the attempt shows even when the checkpoint fails.
        failWith(m_failures->officeCheckpoint);
        co_return;
    }
    void dispose() override { m_log->append("workbench.dispose " + m_tag); }

private:
    Log m_log;
    Failures m_failures;
    QString m_tag;
};

class Desk final : public SpaceDeskPort {
public:
    Desk(Log log, Failures failures, int number)
        : m_log(std::move(log)), m_failures(std::move(failures)), m_tag(QString::number(number)) {}

    // The gate and the changed handler are only stored; setting them leaves no log entry, and this
    // desk does not call them.
    void setSelectionGate(std::function<bool()> gate) override { m_gate = std::move(gate); }
    void setChangedHandler(std::function<void()> handler) override { m_changed = std::move(handler); }
    QCoro::Task<void> checkpointTextDrafts() override {
        m_log->append("desk.checkpointTextDrafts " + m_tag);
        failWith(m_failures->deskCheckpoint);
        co_return;
    }
    void dispose() override { m_log->append("desk.dispose " + m_tag); }

private:
    Log m_log;
    Failures m_failures;
    QString m_tag;
    std::function<bool()> m_gate;
    std::function<void()> m_changed;
};

}  // namespace

std::shared_ptr<SpaceStorePort> RecordingFileSpace::makeStore(const QString& path) {
    ++storesMade;
    log->append("store.make " + path);
    return std::make_shared<Store>(log, failures, path);
}

// The counter is raised before it is used, so the first sync is number 1 and its later lines, such
// as sync.dispose 1, match sync.make 1.
std::shared_ptr<SpaceSyncPort> RecordingFileSpace::makeSync(std::shared_ptr<SpaceStorePort> store) {
    ++syncsMade;
    log->append("sync.make " + QString::number(syncsMade));
    return std::make_shared<Sync>(log, failures, std::move(store), watches, syncsMade);
}

// The store is not used, so a workbench's lines show its number but not which store it was made
// for.
std::shared_ptr<OfficeWorkbenchPort> RecordingFileSpace::makeOfficeWorkbench(std::shared_ptr<SpaceStorePort>) {
    ++workbenchesMade;
    log->append("workbench.make " + QString::number(workbenchesMade));
    return std::make_shared<Workbench>(log, failures, workbenchesMade);
}

std::shared_ptr<SpaceDeskPort> RecordingFileSpace::makeDesk(std::shared_ptr<SpaceStorePort>,
                                                            std::shared_ptr<OfficeWorkbenchPort>) {
    ++desksMade;
    log->append("desk.make " + QString::number(desksMade));
    return std::make_shared<Desk>(log, failures, desksMade);
}

// Plain prefix matching in log order: the prefix workbench.suspend 1 also finds workbench 10, and
// an empty prefix returns the whole log.
QStringList RecordingFileSpace::entries(const QString& prefix) const {
    QStringList matching;
    for (const QString& line : *log) {
        if (line.startsWith(prefix)) matching.append(line);
    }
    return matching;
}

}  // namespace kelto::test
