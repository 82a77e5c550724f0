/*
 * Drives a SpaceSync over a temporary project folder and checks which files reach the SpaceStore
 * and under which source label. Files arrive by three routes: a tool event through acceptEvent, a
 * finished run's report through acceptResult, and a folder watch started by watchProject. The
 * first two are awaited, so their effect can be checked at once. The watch holds its finds back as
 * pending records, so those tests drive a manual clock and spin the event loop until a count is
 * reached.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/filespace/space_store.h"
#include "app/filespace/space_sync.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// The order of the members matters: they are destroyed in reverse, so sync goes before the store
// it holds a pointer to, and the temporary folder goes last.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    QString project;
    std::unique_ptr<SpaceStore> store;
    std::unique_ptr<SpaceSync> sync;

    void SetUp() override {
        // The canonical path has no symbolic links in it, so a temporary folder reached through
        // one still compares equal to resolved file paths.
        project = QDir(dir.path()).canonicalPath() + "/project";
        QDir().mkpath(project + "/docs");
        store = std::make_unique<SpaceStore>(dir.path() + "/space");
        sync = std::make_unique<SpaceSync>(store.get());
    }
    QString put(const QString& rel, const QByteArray& bytes = "x") {
        test::writeFile(project + "/" + rel, bytes);
        return project + "/" + rel;
    }
    void accept(const char* json) { test::await(sync->acceptEvent(parseJson(QByteArray(json)), project, "p1")); }
    // Keeps the store's own order, so a comparison with this list checks the order as well as the
    // names and sources.
    QStringList recorded() const {
        QStringList out;
        for (const SpaceItem& item : store->items()) {
            out << item.name + ":" + item.source;
        }
        return out;
    }
};

using SpaceSyncTest = Fixture;

}  // namespace

TEST_F(SpaceSyncTest, RecordsTheFilesThatSuccessfulToolEventsName) {
    put("a.md");
    put("b.txt");
    put("moved.md");
    put("out.png");
    put("c.md");
    // Two events that must leave no trace: one whose inner event is a string instead of an object,
    // and one that failed, although its path and its artifact both exist.
    accept(R"({"type":"stream","event":"not a map"})");
    accept(
        R"({"type":"step_result","status":"failed","action":"read_file","params":{"path":"a.md"},"artifacts":["out.png"]})");
    EXPECT_TRUE(recorded().isEmpty());
    // The wrapped form of an event: the tool's name is in capitals, its input is under
    // "arguments", and "completed" counts as success.
    accept(
        R"({"type":"stream","event":{"type":"tool.execution.done","status":"completed","name":"READ_FILE","arguments":{"path":"a.md"}}})");
    // The destination in the result wins over the one in the parameters: "x" does not exist, and
    // moved.md is what gets recorded.
    accept(
        R"({"type":"step_result","status":"success","action":"move_path","params":{"path":"a.md","destination":"x"},"result":{"destination":"moved.md"}})");
    accept(R"({"type":"activity.done","status":"success","action":"edit_text","params":{"file":"b.txt"}})");
    accept(R"({"type":"step_result","status":"success","action":"open_path","target":"c.md"})");
    // The search's own path must not change c.md, which keeps the label from open_path. Of the
    // artifacts, the object form yields out.png, the number 3 is passed over, and missing.md is
    // not in the project, so it is left out.
    accept(
        R"({"type":"step_result","status":"success","action":"web_search","params":{"path":"c.md"},"artifacts":[{"path":"out.png"},3],"result":{"artifacts":["missing.md"]}})");
    EXPECT_EQ(recorded(), (QStringList{"a.md:读取过", "moved.md:创建或修改过", "b.txt:创建或修改过", "c.md:使用过",
                                       "out.png:生成的成果"}));
    for (const SpaceItem& item : store->items()) EXPECT_EQ(item.projectIds, QStringList{"p1"});
}

TEST_F(SpaceSyncTest, RecordsWhatAFinishedRunReports) {
    put("w.md");
    put("act.md");
    put("art.pdf");
    put("raw.png");
    // Just the first memory record counts. The second has a failed outer status despite its inner
    // success, the third belongs to another track, and 7 is no object. That is why act.md is
    // expected as read, through "actions", and not as written.
    const Json result = parseJson(QByteArray(R"({
      "raw": {
        "memory_records": [
          {"track": "Workspace", "status": "done", "data": {"status": "success", "action": "write_file", "params": {"path": "w.md"}}},
          {"track": "Workspace", "status": "failed", "data": {"status": "success", "action": "write_file", "params": {"path": "act.md"}}},
          {"track": "Notes", "status": "done", "data": {"status": "success", "action": "write_file", "params": {"path": "act.md"}}},
          7
        ],
        "actions": [{"action": {"name": "read_text", "params": {"path": "act.md"}}, "result": {"status": "success", "data": {}}}],
        "artifacts": ["raw.png"]
      },
      "artifacts": [{"path": "art.pdf"}]
    })"));
    test::await(sync->acceptResult(result, project, "p1"));
    EXPECT_EQ(recorded(),
              (QStringList{"act.md:读取过", "w.md:创建或修改过", "art.pdf:生成的成果", "raw.png:生成的成果"}));
}

TEST_F(SpaceSyncTest, TheProjectWatchRecordsABurstOnceAndSkipsTheRest) {
    test::ScopedManualClock clock;
    test::await(store->load());
    QDir().mkpath(project + "/node_modules/pkg");
    const int token = test::await(sync->watchProject("conv-1", project));
    // The token can arrive before the folders have all been added, so the count is awaited before
    // files are written.
    ASSERT_TRUE(test::spinUntil([&] { return sync->watchedFolders("conv-1") >= 2; }));
    EXPECT_EQ(sync->watchedFolders("conv-1"), 2);  // the root and docs, never node_modules

    // Ten writes to one path must end up as a single pending record.
    for (int i = 0; i < 10; ++i) put("docs/report.docx", QByteArray::number(i));
    put("node_modules/pkg/readme.md");
    put("docs/app.js");
    put("gone.md");
    QFile::remove(project + "/gone.md");
    QDir().mkpath(project + "/later");
    // The new folder has to be watched before a file is put into it; otherwise the write would
    // race the watch.
    ASSERT_TRUE(test::spinUntil([&] { return sync->watchedFolders("conv-1") == 3; }));
    put("later/new.md");
    // The three are report.docx, gone.md and new.md. The script file and the file under
    // node_modules add nothing.
    ASSERT_TRUE(test::spinUntil([&] { return sync->pendingRecords() == 3; }));
    // The clock has stood still during the writes, so the records fall due at 200 ms: 199 must
    // store nothing, and one more must release them.
    clock->advance(199);
    test::spinFor(50);
    EXPECT_TRUE(store->items().isEmpty());
    clock->advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return store->items().size() == 2; }));
    test::spinFor(50);
    // gone.md was created and deleted; it is no longer a regular file when its
    // record runs, so it is skipped.
    QStringList names = recorded();
    // Sorted because the order in which records of different files finish is not part of what is
    // tested.
    names.sort();
    EXPECT_EQ(names, (QStringList{"new.md:项目文件更新", "report.docx:项目文件更新"}));
    // The key given to watchProject becomes the project id of the items it records.
    EXPECT_EQ(store->items()[0].projectIds, QStringList{"conv-1"});

    test::await(sync->stopWatching("conv-1", token));
    EXPECT_FALSE(sync->isWatching("conv-1"));
}

TEST_F(SpaceSyncTest, ANewerWatchOfTheSameKeyOutlivesTheOlderToken) {
    const int first = test::await(sync->watchProject("k", project));
    const int second = test::await(sync->watchProject("k", project));
    EXPECT_GT(second, first);
    // The older token no longer matches the running watch, so stopping with it must leave the
    // second watch in place.
    test::await(sync->stopWatching("k", first));
    EXPECT_TRUE(sync->isWatching("k"));
    test::await(sync->stopWatching("k", second));
    EXPECT_FALSE(sync->isWatching("k"));
    // A relative path still gets a new, higher token, but no watch is started for it.
    EXPECT_GT(test::await(sync->watchProject("k", "relative/path")), second);
    EXPECT_FALSE(sync->isWatching("k"));
}

TEST_F(SpaceSyncTest, AfterDisposeLateTimersAndEventsDoNothing) {
    test::ScopedManualClock clock;
    test::await(store->load());
    test::await(sync->watchProject("k", project));
    ASSERT_TRUE(test::spinUntil([&] { return sync->watchedFolders("k") >= 2; }));
    put("docs/a.md");
    ASSERT_TRUE(test::spinUntil([&] { return sync->pendingRecords() == 1; }));
    sync->dispose();
    // Well past the 200 ms delay, so the record still pending at dispose would have been written
    // by now. The event after it names an existing file and would otherwise be recorded too.
    clock->advance(1000);
    accept(R"({"type":"step_result","status":"success","action":"read_file","params":{"path":"docs/a.md"}})");
    test::spinFor(50);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(store->syncError());
}

TEST_F(SpaceSyncTest, MalformedEventsRecordNothingAndLeaveTheIndexAlone) {
    put("a.md");
    test::await(store->load());
    // One item of the user's own gives the index some content, so the byte comparison below can
    // show a loss as well as an addition.
    test::await(store->create("mine.md", "x"));
    const QByteArray before = test::readFile(dir.path() + "/space/index.json");
    const QByteArray longPath = "\"" + QByteArray(qsizetype{10} * 1024 * 1024, 'a') + "\"";
    // Each entry is wrong in one respect: parameters as a list, a number as path, a NUL character
    // inside the path, a path of 10 MiB, a path that leaves the project, artifacts as an object, a
    // number as action, and a list at the top level.
    const QList<QByteArray> events = {
        R"({"type":"step_result","status":"success","action":"read_file","params":["a.md"]})",
        R"({"type":"step_result","status":"success","action":"read_file","params":{"path":42}})",
        R"({"type":"step_result","status":"success","action":"read_file","params":{"path":"a.md\u0000.txt"}})",
        R"({"type":"step_result","status":"success","action":"read_file","params":{"path":)" + longPath + "}}",
        R"({"type":"step_result","status":"success","action":"read_file","params":{"path":"../a.md"}})",
        R"({"type":"step_result","status":"success","artifacts":{"path":"a.md"}})",
        R"({"type":"step_result","status":"success","action":7,"params":{"path":"a.md"}})",
        R"(["not", "an", "object"])",
    };
    for (const QByteArray& event : events) {
        test::await(sync->acceptEvent(parseJson(event), project, "p1"));
    }
    test::await(
        sync->acceptResult(parseJson(QByteArray(R"({"raw":[1],"actions":{"a":1},"artifacts":"x"})")), project, "p1"));
    EXPECT_EQ(test::readFile(dir.path() + "/space/index.json"), before);
    EXPECT_EQ(store->items().size(), 1);
}
