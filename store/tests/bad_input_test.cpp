// Malformed input: one reply for every line that is not a usable request,
// silence and a clean exit for an unusable line, and no stray files.

#include "store_test.h"

#include <vector>

namespace kelto::test {
namespace {

using BadInputTest = StoreTest;

// Names that may be present while a session is open: the database with its WAL side files, and the
// backup target with its rollback journal. A request that creates "made" or "missing" puts a name
// outside this set and fails the test.
const std::set<std::string> kAllowedFiles = {"db", "db-wal", "db-shm", "copy", "copy-journal"};

struct BadLine {
    std::string line;  // without the newline
    std::string reply;
};

// The expected reply depends on how far a line gets. Text that does not parse, or is not an
// object, is answered with a null id; an object without a usable operation keeps its id 1; a known
// operation with an unusable argument, such as a nested array as a binding, gets STORAGE_SQL_ERROR
// instead.
std::vector<BadLine> badLines() {
    const std::string invalid = errorReply("STORAGE_INVALID_REQUEST", 21, "null");
    const std::string invalidWithId = errorReply("STORAGE_INVALID_REQUEST", 21);
    const std::string refused = errorReply("STORAGE_SQL_ERROR", 21);
    std::vector<BadLine> lines = {
        // Not JSON, or not by the strict grammar.
        {"", invalid},
        {"   \t", invalid},
        {"null", invalid},
        {"{", invalid},
        {"}", invalid},
        {"{\"op\":\"integrity\"", invalid},
        {"{'op':'integrity'}", invalid},
        {"{op:\"integrity\"}", invalid},
        {"{\"op\":\"integrity\",}", invalid},
        {"{\"op\":\"integrity\"} x", invalid},
        {"{\"op\":\"integrity\"}{\"op\":\"integrity\"}", invalid},
        {"/* c */ {\"op\":\"integrity\"}", invalid},
        {"{\"op\":\"integrity\"} // c", invalid},
        {"\xef\xbb\xbf{\"op\":\"integrity\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":NaN}", invalid},
        {"{\"op\":\"integrity\",\"x\":Infinity}", invalid},
        {"{\"op\":\"integrity\",\"x\":1.}", invalid},
        {"{\"op\":\"integrity\",\"x\":.5}", invalid},
        {"{\"op\":\"integrity\",\"x\":01}", invalid},
        {"{\"op\":\"integrity\",\"x\":+1}", invalid},
        {"{\"op\":\"integrity\",\"x\":0x10}", invalid},
        {"{\"op\":\"integrity\",\"x\":1e}", invalid},
        {"{\"op\":\"integrity\",\"x\":18446744073709551616}", invalid},
        {"{\"op\":\"integrity\",\"x\":-9223372036854775809}", invalid},
        {"{\"op\":\"integrity\",\"x\":TRUE}", invalid},
        {"{\"op\":\"integrity\",\"x\":nul}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\x01\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\t\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\\x\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\\u12\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\\ud800\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\\udc00\\ud800\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\xff\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\xc0\xaf\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\xed\xa0\x80\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\xf4\x90\x80\x80\"}", invalid},
        {"{\"op\":\"integrity\",\"x\":\"\xe4\xb8\"}", invalid},
        {"{\"op\\u0000x\":\"integrity\"}", invalid},
        {std::string(65, '[') + std::string(65, ']'), invalid},
        // JSON, but not a request.
        {"true", invalid},
        {"[]", invalid},
        {"\"integrity\"", invalid},
        {"{\"id\":1}", invalidWithId},
        {"{\"id\":1,\"op\":\"\"}", invalidWithId},
        {"{\"id\":1,\"op\":\"integrity \"}", invalidWithId},
        {"{\"id\":1,\"op\":\"exec\"}", invalidWithId},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":null,\"bindings\":[]}", invalidWithId},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":\"SELECT ?\",\"bindings\":[[1]]}", refused},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":\"SELECT ?\",\"bindings\":[{\"$blob\":\"zz\"}]}", refused},
        {"{\"id\":1,\"op\":\"backup\",\"path\":null}", refused},
        // Requests that would reach beyond the folder or make files.
        {"{\"id\":1,\"op\":\"backup\",\"path\":\"missing\"}", errorReply("STORAGE_IO_ERROR", 14)},
        {"{\"id\":1,\"op\":\"backup\",\"path\":\"/\"}", errorReply("STORAGE_IO_ERROR", 14)},
        // SQLite's special names are plain file names here.
        {"{\"id\":1,\"op\":\"backup\",\"path\":\"\"}", errorReply("STORAGE_IO_ERROR", 14)},
        {"{\"id\":1,\"op\":\"backup\",\"path\":\":memory:\"}", errorReply("STORAGE_IO_ERROR", 14)},
        {"{\"id\":1,\"op\":\"backup\",\"path\":\"file:made?mode=rwc\"}", errorReply("STORAGE_IO_ERROR", 14)},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":\"ATTACH 'made' AS m\",\"bindings\":[]}",
         errorReply("STORAGE_SQL_DENIED", 23)},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":\"VACUUM INTO 'made'\",\"bindings\":[]}",
         errorReply("STORAGE_SQL_DENIED", 23)},
        {"{\"id\":1,\"op\":\"exec\",\"sql\":\"CREATE TEMP TABLE x(y)\",\"bindings\":[]}",
         okReply(R"({"changes":0,"lastInsertRowid":0})")},
        {"{\"id\":1,\"op\":\"backup\",\"path\":\"copy\"}", okReply("null")},
    };
    return lines;
}

// A new folder and child for each entry keep a file or session state left by one line from
// affecting the result of the next.
TEST_F(BadInputTest, EveryMalformedLineGetsOneReplyAndMakesNoFiles) {
    for (const BadLine& bad : badLines()) {
        TestFolder folder;
        folder.touch("db");
        // A backup writes only into a file that already exists, so the last entry needs this one
        // in order to succeed.
        folder.touch("copy");
        StoreChild child(folder.path());
        ASSERT_EQ(child.request(openLine()), "{\"id\":0," + std::string(kOpenResult) + "}");
        // The session goes on after the bad line.
        ASSERT_TRUE(child.send(bad.line + "\n{\"id\":2,\"op\":\"integrity\"}\n"));
        // The valid request sent along with the bad line acts as a marker. If the bad line got no
        // reply, the answer with id 2 would turn up here; if it got two, the second would be read
        // in place of that answer.
        EXPECT_EQ(child.readLine(), bad.reply) << bad.line;
        EXPECT_EQ(child.readLine(), okReply("true", "2")) << bad.line;
        // Listed while the database is still open, when side files are legitimate. The stricter
        // comparison after the exit accepts just the two files made at the start.
        for (const std::string& name : folder.listing())
            EXPECT_TRUE(kAllowedFiles.count(name)) << name << " after " << bad.line;
        EXPECT_EQ(child.request(R"({"id":3,"op":"close"})"), okReply("null", "3"));
        StoreChild::Exit exit = child.finish();
        EXPECT_EQ(exit.status, 0);
        // What is left after the replies read above, so a late extra reply shows up here.
        EXPECT_EQ(exit.output, "");
        EXPECT_EQ(exit.errors, "");
        EXPECT_EQ(folder.listing(), (std::set<std::string>{"copy", "db"})) << bad.line;
    }
}

// Makes a string from a literal that contains zero bytes, where the usual constructor would stop
// at the first one. N counts the terminating zero, hence N - 1: "\0\n" has N = 3 and gives two
// bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

TEST_F(BadInputTest, UnusableLinesEndTheProcessWithoutReply) {
    struct Case {
        std::string bytes;
        bool terminated;  // more lines follow in the same input
    } cases[] = {
        // A zero byte anywhere in the line.
        {bytes("{\"id\":1,\"op\":\"integrity\"}\0\n"), true},
        {bytes("\0\n"), true},
        {bytes("{\"id\":1,\"op\":\"exec\",\"sql\":\"SELECT '\0'\",\"bindings\":[]}\n"), true},
        // No newline before the end of input.
        {"{\"id\":1,\"op\":\"integrity\"}", false},
        {" ", false},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        folder.touch("db");
        StoreChild child(folder.path());
        ASSERT_EQ(child.request(openLine()), "{\"id\":0," + std::string(kOpenResult) + "}");
        // Nothing after an unusable line is read, let alone answered.
        child.send(c.terminated ? c.bytes + "{\"id\":2,\"op\":\"integrity\"}\n" : c.bytes);
        StoreChild::Exit exit = child.finish();
        EXPECT_EQ(exit.status, 0);
        // The reply to the open line was already taken by request(), so empty output means that
        // neither the unusable line nor the request with id 2 was answered.
        EXPECT_EQ(exit.output, "") << c.bytes;
        EXPECT_EQ(exit.errors, "");
        // SQLite removes the -wal and -shm files when the last connection closes properly, so
        // their absence shows that the database was closed and not just abandoned at exit.
        EXPECT_EQ(folder.listing(), std::set<std::string>{"db"});
    }
}

TEST_F(BadInputTest, ClientThatStopsReadingEndsTheSessionCleanly) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    // Closed only after CREATE TABLE has been answered, so the first reply that cannot be
    // delivered is the one to an INSERT.
    m_child->closeOutput();
    // The reply cannot be written: the program closes the database and ends
    // normally instead of dying of SIGPIPE, and reads nothing further.
    m_child->send(sqlLine("exec", "INSERT INTO t VALUES(1)") + "\n" + sqlLine("exec", "INSERT INTO t VALUES(2)") +
                  "\n");
    StoreChild::Exit exit = m_child->finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
    EXPECT_EQ(m_folder.listing(), std::set<std::string>{"db"});
}

TEST_F(BadInputTest, ClosedInputAfterARequestEndsCleanly) {
    m_folder.touch("db");
    start();
    // Both lines go out before any reply is read, so the child must keep the second one while it
    // serves the first, and answer in order.
    ASSERT_TRUE(m_child->send(openLine() + "\n{\"id\":1,\"op\":\"integrity\"}\n"));
    EXPECT_EQ(m_child->readLine(), "{\"id\":0," + std::string(kOpenResult) + "}");
    EXPECT_EQ(m_child->readLine(), okReply("true"));
    // No close request was sent: the end of input alone has to close the database and remove its
    // side files.
    expectCleanExit();
    EXPECT_EQ(m_folder.listing(), std::set<std::string>{"db"});
}

}  // namespace
}  // namespace kelto::test
