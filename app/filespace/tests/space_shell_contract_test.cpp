// What the shell relies on of its file-space ports, asked of the recording
// fakes the shell's tests use and of the real catalogue and sync alike.

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/filespace/space_shell_factory.h"
#include "app/filespace/space_shell_store.h"
#include "app/filespace/space_shell_sync.h"
#include "app/shell/testing/recording_file_space.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Gives the tests one way to look behind the ports, which do not show their recorded state
// themselves. Each implementation supplies a factory and knows how to read what its own stores and
// syncs hold.
class Subject {
public:
    virtual ~Subject() = default;
    virtual FileSpaceFactory& factory() = 0;
    // What the store shows of failed recordings; none before any.
    virtual std::optional<QString> syncError(SpaceStorePort& store) = 0;
    // "<file name> <label> <conversation>" for every use of every file the
    // store holds.
    virtual QStringList recorded(SpaceStorePort& store) = 0;
    virtual bool watching(SpaceSyncPort& sync, const QString& projectId) = 0;
    // Makes the store at `path` unloadable; answers the text its failures show.
    virtual QString breakStore(const QString& path) = 0;
};

// Answers from the log the recording fakes keep, so the port passed in is ignored and nothing is
// read from disk.
class FakeSubject final : public Subject {
public:
    FileSpaceFactory& factory() override { return m_space; }
    std::optional<QString> syncError(SpaceStorePort&) override {
        const QStringList reports = m_space.entries("store.reportSyncError ");
        if (reports.isEmpty()) return std::nullopt;
        // The last report wins. Cutting off the entry's prefix leaves the bare message.
        return reports.last().mid(QStringLiteral("store.reportSyncError ").size());
    }
    QStringList recorded(SpaceStorePort&) override {
        QStringList out;
        for (const QString& line : m_space.entries("sync.record ")) {
            // "sync.record <n> <conversation> <path> <label> <root>"
            const QStringList parts = line.split(' ');
            // For "sync.record 1 chat-1 /w/notes.txt label /w" the parts 3, 4 and 2 are the path,
            // the label and the conversation. This holds as long as paths and labels contain no
            // spaces.
            out << QFileInfo(parts[3]).fileName() + " " + parts[4] + " " + parts[2];
        }
        return out;
    }
    bool watching(SpaceSyncPort&, const QString& projectId) override { return m_space.watches->contains(projectId); }
    QString breakStore(const QString&) override {
        // The fakes have no index to damage, so the same text is planted as the failure of both
        // loading and recording.
        QString text = QStringLiteral("文件空间索引格式无效");
        m_space.failures->storeLoad = text;
        m_space.failures->record = text;
        return text;
    }

private:
    test::RecordingFileSpace m_space;
};

// Looks through the shell's adapters into the catalogue and the sync behind them. The casts are to
// references, so a port of another type throws std::bad_cast instead of giving an empty answer.
class RealSubject final : public Subject {
public:
    FileSpaceFactory& factory() override { return m_space; }
    std::optional<QString> syncError(SpaceStorePort& store) override {
        return dynamic_cast<SpaceShellStore&>(store).store().syncError();
    }
    QStringList recorded(SpaceStorePort& store) override {
        QStringList out;
        for (const SpaceItem& item : dynamic_cast<SpaceShellStore&>(store).store().items()) {
            // Pairs every use with every project of the item, since the catalogue does not keep
            // which belonged to which. Two uses and two projects give four lines, which is exact
            // while a test uses one conversation.
            for (const QString& use : item.uses) {
                for (const QString& project : item.projectIds) out << item.name + " " + use + " " + project;
            }
        }
        return out;
    }
    bool watching(SpaceSyncPort& sync, const QString& projectId) override {
        return dynamic_cast<SpaceShellSync&>(sync).sync().isWatching(projectId);
    }
    QString breakStore(const QString& path) override {
        // The text is valid JSON, but items is no array, so the load fails on the format and not
        // on the syntax.
        test::writeFile(path + "/index.json", R"({"items": 5})");
        return QStringLiteral("文件空间索引格式无效");
    }

private:
    SpaceShellFactory m_space;
};

using SubjectMaker = std::function<std::unique_ptr<Subject>()>;

// Runs the same tests over both implementations, so that the shell's tests can rely on the fakes
// behaving like the real thing. The parameter is a name and a maker, and SetUp calls the maker to
// give each test a fresh subject.
class FileSpacePortContract : public ::testing::TestWithParam<std::pair<const char*, SubjectMaker>> {
protected:
    void SetUp() override {
        subject = GetParam().second();
        root = home.file("profile/file-space");
        workspace = home.file("workspace");
        QDir().mkpath(workspace);
        test::writeFile(workspace + "/notes.txt", "notes");
        test::writeFile(workspace + "/report.md", "# report");
    }

    std::shared_ptr<SpaceStorePort> loadedStore() {
        std::shared_ptr<SpaceStorePort> store = subject->factory().makeStore(root);
        // ASSERT_NE cannot be used here, as it returns without a value and this method has one to
        // return.
        EXPECT_NE(store, nullptr);
        test::await(store->load());
        return store;
    }

    // Members are destroyed in reverse order, so the subject goes while the temporary home and the
    // manual clock still exist.
    test::TempHome home;
    test::ScopedManualClock clock;
    std::unique_ptr<Subject> subject;
    QString root;
    QString workspace;
};

TEST_P(FileSpacePortContract, ARecordedAttachmentShowsInTheStore) {
    auto store = loadedStore();
    auto sync = subject->factory().makeSync(store);
    ASSERT_NE(sync, nullptr);
    test::await(sync->record(workspace + "/notes.txt", "添加过的附件", workspace, "chat-1", DateTime::now()));
    // Looks for the line among the others, so an implementation is free to have recorded more.
    EXPECT_TRUE(subject->recorded(*store).contains("notes.txt 添加过的附件 chat-1"))
        << subject->recorded(*store).join(", ").toStdString();

    const Json read = {{"type", "step_result"},
                       {"status", "success"},
                       {"action", "read_file"},
                       {"params", {{"path", (workspace + "/report.md").toStdString()}}}};
    test::await(sync->acceptEvent(read, workspace, "chat-1", std::nullopt));
    // Both calls must finish without a reported failure. What they add to the store is not
    // compared.
    test::await(sync->acceptResult(Json{{"artifacts", Json::array()}}, workspace, "chat-1"));
    EXPECT_EQ(subject->syncError(*store), std::nullopt);

    store->reportSyncError("disk full");
    ASSERT_TRUE(subject->syncError(*store));
    // Tested with contains, so an implementation may put its own words around the message.
    EXPECT_TRUE(subject->syncError(*store)->contains("disk full"));
}

TEST_P(FileSpacePortContract, AFailingStoreReachesTheLoaderAndNeverTheRecorder) {
    QDir().mkpath(root);
    // The damage has to come before the load, which is where the broken index is met.
    const QString text = subject->breakStore(root);
    std::shared_ptr<SpaceStorePort> store = subject->factory().makeStore(root);
    EXPECT_THROW(test::await(store->load()), Failure);
    auto sync = subject->factory().makeSync(store);
    ASSERT_NE(sync, nullptr);
    // The same failed store now has to swallow the error: recording runs beside a conversation and
    // must not break it. The failure is left in syncError, where the checks below find it.
    EXPECT_NO_THROW(test::await(sync->record(workspace + "/notes.txt", "添加过的附件", workspace, "chat-1", {})));
    ASSERT_TRUE(subject->syncError(*store));
    EXPECT_TRUE(subject->syncError(*store)->contains(text)) << subject->syncError(*store)->toStdString();
    const Json write = {{"type", "step_result"},
                        {"status", "success"},
                        {"action", "write_file"},
                        {"params", {{"path", (workspace + "/report.md").toStdString()}}}};
    EXPECT_NO_THROW(test::await(sync->acceptEvent(write, workspace, "chat-1", std::nullopt)));
    EXPECT_NO_THROW(test::await(sync->acceptResult(Json{{"actions", Json::array()}}, workspace, "chat-1")));
    // None of the three attempts above may leave a trace in the store.
    EXPECT_TRUE(subject->recorded(*store).isEmpty());
}

// A stop may arrive after a newer watch of the same conversation has begun. The token tells the
// two apart: stopping with the first one changes nothing, and stopping with the second ends the
// watch.
TEST_P(FileSpacePortContract, ANewerWatchReplacesTheOlderAndOnlyItsTokenEndsIt) {
    auto store = loadedStore();
    auto sync = subject->factory().makeSync(store);
    const int first = test::await(sync->watchProject("chat-1", workspace));
    const int second = test::await(sync->watchProject("chat-1", workspace));
    EXPECT_NE(first, second);
    EXPECT_TRUE(subject->watching(*sync, "chat-1"));
    test::await(sync->stopWatching("chat-1", first));
    EXPECT_TRUE(subject->watching(*sync, "chat-1"));
    test::await(sync->stopWatching("chat-1", second));
    EXPECT_FALSE(subject->watching(*sync, "chat-1"));
    sync->dispose();
}

TEST_P(FileSpacePortContract, ADisposedSyncRecordsAndWatchesNothing) {
    auto store = loadedStore();
    auto sync = subject->factory().makeSync(store);
    test::await(sync->watchProject("chat-1", workspace));
    // Ends the running watch at once, without a token. Later calls still complete when awaited but
    // do nothing and report no error.
    sync->dispose();
    EXPECT_FALSE(subject->watching(*sync, "chat-1"));
    test::await(sync->record(workspace + "/notes.txt", "添加过的附件", workspace, "chat-1", {}));
    test::await(sync->watchProject("chat-2", workspace));
    EXPECT_FALSE(subject->watching(*sync, "chat-2"));
    EXPECT_TRUE(subject->recorded(*store).isEmpty());
    EXPECT_EQ(subject->syncError(*store), std::nullopt);
    // The store goes after the sync that was built on it.
    store->dispose();
}

// The name in each pair becomes the end of the test's name, so a failure shows which
// implementation broke the contract. GoogleTest wants such names made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Implementations, FileSpacePortContract,
    ::testing::Values(std::make_pair("RecordingFakes", SubjectMaker([] { return std::make_unique<FakeSubject>(); })),
                      std::make_pair("CatalogueAndSync", SubjectMaker([] { return std::make_unique<RealSubject>(); }))),
    [](const auto& info) { return std::string(info.param.first); });

// makeSync needs the catalogue behind a store made by the same kind of factory. Given a fake's
// store it answers null instead of failing, so callers have to check the result.
TEST(SpaceShellFactory, MakesNoOfficeWorkYetAndNoSyncForAForeignStore) {
    SpaceShellFactory space;
    test::RecordingFileSpace other;
    EXPECT_EQ(space.makeSync(other.makeStore("/p/space")), nullptr);
    EXPECT_EQ(space.makeOfficeWorkbench(nullptr), nullptr);
    EXPECT_EQ(space.makeDesk(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace kelto
