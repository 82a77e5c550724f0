// Operation and state dispatch, the id echo and the key checks of "open".

#include "fixture_client.h"
#include "store_test.h"

#include <unistd.h>

namespace kelto::test {
namespace {

using ProtocolTest = StoreTest;

// Until a database is open, the answer does not depend on what is wrong with the request. A
// missing, non-string, unknown, wrongly cased or zero-carrying operation, and even a line that is
// no object, all give STORAGE_NOT_OPEN with code 21, SQLite's misuse code. Where no id can be
// read, as in [1,2], the reply carries null.
TEST_F(ProtocolTest, ClosedStateAnswersOnlyOpenAndPublish) {
    start();
    struct Case {
        const char* line;
        std::string reply;
    } cases[] = {
        {R"({"id":1})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":5})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":null})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"op":"exec","sql":"SELECT 1","bindings":[]})", errorReply("STORAGE_NOT_OPEN", 21, "null")},
        {R"({"id":1,"op":"close"})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":"begin"})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":"integrity"})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":"OPEN"})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"({"id":1,"op":"open\u0000"})", errorReply("STORAGE_NOT_OPEN", 21)},
        {R"([1,2])", errorReply("STORAGE_NOT_OPEN", 21, "null")},
        {R"("open")", errorReply("STORAGE_NOT_OPEN", 21, "null")},
    };
    // One process answers the whole table, so each refusal must leave it running and still closed
    // for the next case.
    for (const Case& c : cases) EXPECT_EQ(request(c.line), c.reply) << c.line;
    expectCleanExit();
}

// With a database open, the same kinds of bad operation answer STORAGE_INVALID_REQUEST instead.
// Operation names stay case-sensitive: "Exec" is refused even though its other fields are well
// formed.
TEST_F(ProtocolTest, OpenStateRefusesOpenPublishAndUnknownOperations) {
    openDatabase();
    struct Case {
        // An owned string, because openLine() builds one of the lines at run time while the others
        // are literals.
        std::string line;
        std::string reply;
    } cases[] = {
        {R"({"id":1})", errorReply("STORAGE_INVALID_REQUEST", 21)},
        {R"({"id":1,"op":true})", errorReply("STORAGE_INVALID_REQUEST", 21)},
        {openLine("db", hexKey(), 1), errorReply("STORAGE_INVALID_REQUEST", 21)},
        {R"({"id":1,"op":"publish","source":"db","destination":"x"})", errorReply("STORAGE_INVALID_REQUEST", 21)},
        {R"({"id":1,"op":"drop"})", errorReply("STORAGE_INVALID_REQUEST", 21)},
        {R"({"id":1,"op":"Exec","sql":"SELECT 1","bindings":[]})", errorReply("STORAGE_INVALID_REQUEST", 21)},
        {R"({"id":1,"op":"begin"})", okReply("null")},
        {R"({"id":1,"op":"rollback"})", okReply("null")},
        {R"({"id":1,"op":"commit"})", errorReply("STORAGE_SQL_ERROR", 1)},
        {R"({"id":1,"op":"integrity"})", okReply("true")},
    };
    // The order of the table matters. "begin" opens a transaction, "rollback" ends it, and the
    // "commit" after them fails with SQLite's code 1 because no transaction is left.
    for (const Case& c : cases) EXPECT_EQ(request(c.line), c.reply) << c.line;
    // "close" is the last reply: a request sent with it is never answered.
    ASSERT_TRUE(m_child->send("{\"id\":9,\"op\":\"close\"}\n{\"id\":10,\"op\":\"integrity\"}\n"));
    EXPECT_EQ(m_child->readLine(), okReply("null", "9"));
    expectCleanExit();
    // Only the database remains after closing: no journal or other side file stays behind, and the
    // refused "publish" made no "x".
    EXPECT_EQ(m_folder.listing(), std::set<std::string>{"db"});
}

// Replies to requests sent together may go out together, but all of them
// before the program waits for the rest of a line: more than one batch of
// short replies, a long one written on its own, and a short one after it.
TEST_F(ProtocolTest, PipelinedRepliesAllGoOutBeforeTheProgramWaits) {
    openDatabase();
    exec("CREATE TABLE t(v)");
    // Long enough that its reply exceeds 40000 bytes, against a dozen or so for the result of each
    // short one.
    const std::string longText(40000, 'x');
    exec("INSERT INTO t VALUES(?)", "[" + jsonText(longText) + "]");
    const std::string shortGet = sqlLine("get", "SELECT 1 AS n");
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += shortGet + "\n";
    lines += sqlLine("get", "SELECT v FROM t") + "\n" + shortGet + "\n";
    const std::string last = sqlLine("get", "SELECT 2 AS n");
    // The last request is cut after 10 bytes, so the program ends up waiting for the rest of a
    // line with all 402 earlier replies due.
    ASSERT_TRUE(m_child->send(lines + last.substr(0, 10)));
    // The five-second limit turns a held-back reply into a failure. ASSERT stops at the first one,
    // as the later replies would be out of step anyway.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(m_child->readLine(5000), okReply(R"({"n":1})")) << i;
    EXPECT_EQ(m_child->readLine(5000), okReply("{\"v\":" + jsonText(longText) + "}"));
    EXPECT_EQ(m_child->readLine(5000), okReply(R"({"n":1})"));
    // The remaining bytes and the newline complete the request, which shows that the partial line
    // was kept while the replies went out.
    ASSERT_TRUE(m_child->send(last.substr(10) + "\n"));
    EXPECT_EQ(m_child->readLine(5000), okReply(R"({"n":2})"));
    expectCleanExit();
}

TEST_F(ProtocolTest, EchoesTheRequestIdAsGiven) {
    start();
    struct Case {
        const char* id;
        const char* echo;
    } cases[] = {
        {"7", "7"},
        {"-0", "0"},
        {"1.0", "1.0"},
        {"1E+2", "1E+2"},
        {"1e999", "1e999"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"("a\/b\u00e9\n\u0001\"")", "\"a/b\xc3\xa9\\n\\u0001\\\"\""},
        {R"({"k":[true,false,null,{}],"k2":[]})", R"({"k":[true,false,null,{}],"k2":[]})"},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        // The operation is unknown and the store is closed, so the expected replies differ in
        // nothing but the id.
        std::string line = std::string("{\"id\":") + c.id + ",\"op\":\"nothing\"}";
        EXPECT_EQ(request(line), errorReply("STORAGE_NOT_OPEN", 21, c.echo)) << c.id;
    }
    // Duplicate keys: the last one counts.
    EXPECT_EQ(request(R"({"id":1,"id":2})"), errorReply("STORAGE_NOT_OPEN", 21, "2"));
    expectCleanExit();
}

// The key must be a string of exactly 64 hex digits. The first four cases miss that narrowly, with
// 63 digits, 65 digits, a "g" and a space in the last place; the others have a field that is
// missing or of the wrong type, or a zero in the path.
TEST_F(ProtocolTest, MalformedOpenFieldsEndTheProcess) {
    const std::string key = hexKey();
    const std::string cases[] = {
        R"({"id":1,"op":"open","key":")" + key.substr(1) + R"(","path":"db"})",
        R"({"id":1,"op":"open","key":")" + key + R"(0","path":"db"})",
        R"({"id":1,"op":"open","key":")" + key.substr(1) + R"(g","path":"db"})",
        R"({"id":1,"op":"open","key":")" + key.substr(1) + R"( ","path":"db"})",
        R"({"id":1,"op":"open","key":5,"path":"db"})",
        R"({"id":1,"op":"open","path":"db"})",
        R"({"id":1,"op":"open","key":")" + key + R"("})",
        R"({"id":1,"op":"open","key":")" + key + R"(","path":7})",
        // A zero would make the file name shorter than the one sent.
        R"({"id":1,"op":"open","key":")" + key + R"(","path":"db\u0000.other"})",
    };
    // Each case needs its own process, since the first bad "open" ends it, and its own folder, so
    // that nothing carries over.
    for (const std::string& line : cases) {
        TestFolder folder;
        folder.touch("db");
        StoreChild child(folder.path());
        // A well-formed "open" follows in the same write. The empty rest of the output below shows
        // that it is never answered, so a client cannot try again in the same process.
        ASSERT_TRUE(child.send(line + "\n" + openLine() + "\n"));
        EXPECT_EQ(child.readLine(), errorReply("STORAGE_SQL_ERROR", 21)) << line;
        StoreChild::Exit exit = child.finish();
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.output, "") << line;
        EXPECT_EQ(exit.errors, "");
    }
}

TEST_F(ProtocolTest, FailedOpenReportsTheCauseAndEndsTheProcess) {
    // An existing database under another key, a missing file, a folder and
    // a symbolic link: each answer is the last one.
    ASSERT_EQ(fixture_exec(m_folder.file("other").c_str(), hexKey('b').c_str(),
                           "CREATE TABLE t(x); INSERT INTO t VALUES(1);"),
              0);
    // The target is relative to the link's own folder, so the link leads to the real database.
    // Following it would give STORAGE_KEY_REJECTED as for "other"; the expected code 14 shows that
    // the link itself is refused.
    ASSERT_EQ(symlink("other", m_folder.file("link").c_str()), 0);
    struct Case {
        const char* path;
        std::string reply;
    } cases[] = {
        {"other", errorReply("STORAGE_KEY_REJECTED", 26, "0")},
        {"missing", errorReply("STORAGE_IO_ERROR", 14, "0")},
        {".", errorReply("STORAGE_IO_ERROR", 14, "0")},
        {"link", errorReply("STORAGE_IO_ERROR", 14, "0")},
        // Not SQLite's temporary or in-memory databases: nothing there would last.
        {"", errorReply("STORAGE_IO_ERROR", 14, "0")},
        {":memory:", errorReply("STORAGE_IO_ERROR", 14, "0")},
    };
    for (const Case& c : cases) {
        // Taken anew for each case and compared at the end: a failed open may neither create the
        // missing file nor leave side files.
        auto before = m_folder.listing();
        StoreChild child(m_folder.path());
        // The second request is there to go unanswered. The reply read next carries id 0, the one
        // openLine() sends.
        ASSERT_TRUE(child.send(openLine(c.path) + "\n{\"id\":2}\n"));
        EXPECT_EQ(child.readLine(), c.reply) << c.path;
        StoreChild::Exit exit = child.finish();
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.output, "") << c.path;
        EXPECT_EQ(exit.errors, "");
        EXPECT_EQ(m_folder.listing(), before) << c.path;
    }
    // The rejected file is untouched and still opens with its own key.
    char rows[64];
    EXPECT_EQ(fixture_query(m_folder.file("other").c_str(), hexKey('b').c_str(), "SELECT x FROM t", rows, sizeof rows),
              0);
    EXPECT_STREQ(rows, "1\n");
}

TEST_F(ProtocolTest, KeyDigitsInEitherCaseNameTheSameKey) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = lower;
    // std::toupper takes an int that must be in the range of unsigned char, hence the cast before
    // the call.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    openDatabase("db", lower);
    EXPECT_EQ(exec("CREATE TABLE t(x)"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();

    openDatabase("db", upper);
    // Reading the table name back proves that the upper-case key decrypts what was written under
    // the lower-case one, not just that the open was accepted.
    EXPECT_EQ(all("SELECT name FROM sqlite_master"), okReply(R"([{"name":"t"}])"));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();
}

}  // namespace
}  // namespace kelto::test
