// Two cryptstore processes serving one file: busy waits, and what one
// process sees of the other's changes.

#include "store_test.h"

#include <chrono>
#include <thread>

namespace kelto::test {
namespace {

using Clock = std::chrono::steady_clock;

class SharingTest : public StoreTest {
protected:
    // Starts the second process on the same file, already open.
    void openSecond() {
        m_second = std::make_unique<StoreChild>(m_folder.path());
        ASSERT_EQ(m_second->request(openLine()), "{\"id\":0," + std::string(kOpenResult) + "}");
    }
    std::string second(std::string_view line) { return m_second->request(line); }

    std::unique_ptr<StoreChild> m_second;
};

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(SharingTest, AWriterWaitsTwoSecondsForAnotherOneThenGetsStorageBusy) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    openSecond();
    ASSERT_EQ(request(R"({"id":1,"op":"begin"})"), okReply("null"));

    const std::string busy = errorReply("STORAGE_BUSY", 5);
    for (const std::string& line :
         {std::string(R"({"id":1,"op":"begin"})"), sqlLine("exec", "INSERT INTO t VALUES(1)")}) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(second(line), busy) << line;
        long long waited = millisecondsSince(start);
        // SQLite's busy handler sleeps in steps adding up to the time-out.
        EXPECT_GE(waited, 1900) << line;
        EXPECT_LT(waited, 6000) << line;
    }
    // Reading never waits for a writer.
    EXPECT_EQ(second(sqlLine("get", "SELECT count(*) AS n FROM t")), okReply(R"({"n":0})"));

    ASSERT_EQ(request(R"({"id":1,"op":"commit"})"), okReply("null"));
    EXPECT_EQ(second(sqlLine("exec", "INSERT INTO t VALUES(2)")), okReply(R"({"changes":1,"lastInsertRowid":1})"));
    EXPECT_EQ(second(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();
}

TEST_F(SharingTest, ABusyWaitEndsWhenTheOtherWriterCommits) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    openSecond();
    ASSERT_EQ(request(R"({"id":1,"op":"begin"})"), okReply("null"));
    exec("INSERT INTO t VALUES(1)");

    ASSERT_TRUE(m_second->send(sqlLine("exec", "INSERT INTO t VALUES(2)") + "\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(request(R"({"id":1,"op":"commit"})"), okReply("null"));
    EXPECT_EQ(m_second->readLine(), okReply(R"({"changes":1,"lastInsertRowid":2})"));
    EXPECT_EQ(second(sqlLine("all", "SELECT x FROM t ORDER BY x")), okReply(R"([{"x":1},{"x":2}])"));
    expectCleanExit();
}

TEST_F(SharingTest, ReadsSentTogetherShareASnapshotOnlyWhileTheyWait) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    openSecond();
    const std::string count = sqlLine("get", "SELECT count(*) AS n FROM t");
    // More reads than one snapshot serves, a write among them, reads again.
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += count + "\n";
    lines += sqlLine("exec", "INSERT INTO t VALUES(1)") + "\n";
    for (int i = 0; i < 5; ++i) lines += count + "\n";
    ASSERT_TRUE(m_child->send(lines));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(m_child->readLine(), okReply(R"({"n":0})")) << i;
    EXPECT_EQ(m_child->readLine(), okReply(R"({"changes":1,"lastInsertRowid":1})"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m_child->readLine(), okReply(R"({"n":1})")) << i;

    // Once no request waits, the snapshot is given up: a read sent after the
    // other process's write sees it, and the other process can write and
    // checkpoint as if no reader were there.
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "INSERT INTO t VALUES(2)"))));
    EXPECT_EQ(request(count), okReply(R"({"n":2})"));
    EXPECT_EQ(second(R"({"id":1,"op":"begin"})"), okReply("null"));
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "DELETE FROM t"))));
    EXPECT_EQ(second(R"({"id":1,"op":"commit"})"), okReply("null"));
    EXPECT_EQ(request(count), okReply(R"({"n":0})"));
    expectCleanExit();
}

// The same texts again after the other process changed the schema and the
// rows: a statement kept from before must not answer from the old state.
TEST_F(SharingTest, RepeatedStatementsSeeTheOtherProcessChanges) {
    openDatabase();
    exec("CREATE TABLE t(a)");
    exec("INSERT INTO t VALUES(1), (2)");
    const std::string firstRow = sqlLine("get", "SELECT * FROM t ORDER BY a");
    const std::string count = sqlLine("get", "SELECT count(*) AS n FROM t");
    EXPECT_EQ(request(firstRow), okReply(R"({"a":1})"));
    EXPECT_EQ(request(count), okReply(R"({"n":2})"));

    openSecond();
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "ALTER TABLE t ADD COLUMN b DEFAULT 'new'"))));
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "INSERT INTO t VALUES(0, 'zero')"))));
    EXPECT_EQ(request(firstRow), okReply(R"({"a":0,"b":"zero"})"));
    EXPECT_EQ(request(count), okReply(R"({"n":3})"));

    // "get" stops after the first row; that must not keep a snapshot open.
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "DELETE FROM t WHERE a = 0"))));
    EXPECT_EQ(request(firstRow), okReply(R"({"a":1,"b":"new"})"));
    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "INSERT INTO t VALUES(5, 'five')"))));
    EXPECT_EQ(request(count), okReply(R"({"n":3})"));

    EXPECT_TRUE(isSuccess(second(sqlLine("exec", "DROP TABLE t"))));
    EXPECT_EQ(request(firstRow), errorReply("STORAGE_SQL_ERROR", 1));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();
}

}  // namespace
}  // namespace kelto::test
