// The 64 MiB limits on request lines, "all" results and replies.

#include "store_test.h"

namespace kelto::test {
namespace {

constexpr std::size_t kLimit = 67108864;
constexpr std::size_t kRowText = std::size_t{20} * 1024 * 1024;

using LimitsTest = StoreTest;

const std::string kInsertHead = R"j({"id":1,"op":"exec","sql":"INSERT INTO t(v) VALUES(?)","bindings":[")j";
const std::string kInsertTail = "\"]}\n";

// An insert of one text value, padded so that the line (newline included)
// is exactly `size` bytes.
std::string insertLineOfSize(std::size_t size) {
    return kInsertHead + std::string(size - kInsertHead.size() - kInsertTail.size(), 'x') + kInsertTail;
}

TEST_F(LimitsTest, LineOfExactlyTheLimitIsServed) {
    openDatabase();
    exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    std::string line = insertLineOfSize(kLimit);
    ASSERT_EQ(line.size(), kLimit);
    ASSERT_TRUE(m_child->send(line));
    EXPECT_EQ(m_child->readLine(), okReply(R"({"changes":1,"lastInsertRowid":1})"));
    std::size_t textSize = kLimit - kInsertHead.size() - kInsertTail.size();
    EXPECT_EQ(get("SELECT length(v) AS n FROM t"), okReply(R"({"n":)" + std::to_string(textSize) + "}"));
    expectCleanExit();
}

TEST_F(LimitsTest, LineOneByteOverTheLimitEndsTheProcessSilently) {
    openDatabase();
    exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    // The child stops reading part-way; a short write is expected.
    m_child->send(insertLineOfSize(kLimit + 1) + "{\"id\":2,\"op\":\"integrity\"}\n");
    expectCleanExit();
}

TEST_F(LimitsTest, ResultsAndRepliesAreBoundedAtTheLimit) {
    openDatabase();
    exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    const std::string text(kRowText, 'r');
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(exec("INSERT INTO t(v) VALUES(?)", "[" + jsonText(text) + "]"),
                  okReply(R"({"changes":1,"lastInsertRowid":)" + std::to_string(i + 1) + "}"));
    }
    // Three 20 MiB rows fit in one reply ...
    std::string reply = all("SELECT v FROM t WHERE k <= 3");
    std::string row = R"({"v":)" + jsonText(text) + "}";
    EXPECT_EQ(reply.size(), std::string(R"({"id":1,"result":[]})").size() + 3 * row.size() + 2);
    EXPECT_EQ(reply, okReply("[" + row + "," + row + "," + row + "]"));
    // ... four rows add up to more than the limit.
    EXPECT_EQ(all("SELECT v FROM t"), errorReply("STORAGE_LIMIT", 18));
    // A 20 MiB blob travels as 40 MiB of hexadecimal and comes back whole.
    EXPECT_EQ(exec("UPDATE t SET v = CAST(v AS BLOB) WHERE k = 1"), okReply(R"({"changes":1,"lastInsertRowid":4})"));
    std::string blob = get("SELECT v FROM t WHERE k = 1");
    ASSERT_EQ(blob.size(), std::string(R"({"id":1,"result":{"v":{"$blob":""}}})").size() + 2 * kRowText);
    EXPECT_EQ(blob.substr(0, 40), R"({"id":1,"result":{"v":{"$blob":"72727272)");
    EXPECT_EQ(blob.find_first_not_of("72", 32), blob.size() - 4);
    // One value beyond the limit: the reply is replaced by the failure.
    EXPECT_EQ(get("SELECT zeroblob(40000000) AS b"), errorReply("STORAGE_LIMIT", 18));
    EXPECT_EQ(all("SELECT v || v || v || v FROM t WHERE k = 2"), errorReply("STORAGE_LIMIT", 18));
    EXPECT_EQ(get("SELECT count(*) AS n FROM t"), okReply(R"({"n":4})"));
    expectCleanExit();
}

}  // namespace
}  // namespace kelto::test
