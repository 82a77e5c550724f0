// "exec", "get" and "all": the one-statement rule, bindings and column values,
// row objects, results and error names.

#include "fixture_client.h"
#include "store_test.h"

namespace kelto::test {
namespace {

using StatementTest = StoreTest;

// Blank space may follow the semicolon, but a second semicolon or a comment may not. A comment
// without a semicolon before it still belongs to the statement and passes. Text that holds no
// statement at all is refused as well.
TEST_F(StatementTest, TextMustHoldExactlyOneStatement) {
    openDatabase();
    // Code 21 marks text refused for its shape. Text that SQLite itself cannot prepare, such as
    // "SELEC 1", answers with its general error code 1.
    const std::string refused = errorReply("STORAGE_SQL_ERROR", 21);
    struct Case {
        const char* sql;
        std::string reply;
    } cases[] = {
        {"SELECT 1 AS a; SELECT 2", refused},
        {"SELECT 1 AS a;;", refused},
        {"SELECT 1 AS a; -- note", refused},
        {"", refused},
        {"  \n\t ", refused},
        {"-- only a comment", refused},
        {"/* only a comment */", refused},
        {";", refused},
        {"SELECT 1 AS a", okReply(R"({"a":1})")},
        {"SELECT 1 AS a;  \n\t\r\f", okReply(R"({"a":1})")},
        {"SELECT 1 AS a -- note", okReply(R"({"a":1})")},
        {"SELEC 1", errorReply("STORAGE_SQL_ERROR", 1)},
        {"SELECT * FROM missing", errorReply("STORAGE_SQL_ERROR", 1)},
    };
    // The quotes around the text in the failure message make the empty and blank cases visible.
    for (const Case& c : cases) EXPECT_EQ(get(c.sql), c.reply) << '"' << c.sql << '"';

    // "sql" must be a string without zero characters.
    const std::string invalid = errorReply("STORAGE_INVALID_REQUEST", 21);
    // A missing or non-string "sql" is a fault of the request, not of the SQL, so the error name
    // differs although the code is 21 again.
    EXPECT_EQ(request(R"({"id":1,"op":"exec","bindings":[]})"), invalid);
    EXPECT_EQ(request(R"({"id":1,"op":"exec","sql":5,"bindings":[]})"), invalid);
    EXPECT_EQ(request(R"({"id":1,"op":"all","sql":["SELECT 1"],"bindings":[]})"), invalid);
    // Cut at the zero, this text would be a valid "SELECT 1", so the refusal shows that the full
    // length is looked at.
    EXPECT_EQ(request(R"({"id":1,"op":"get","sql":"SELECT 1\u0000; DROP TABLE t","bindings":[]})"), invalid);
    // A refused statement leaves no trace: the next one works.
    EXPECT_EQ(exec("CREATE TABLE t(x)"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    expectCleanExit();
}

// The count is SQLite's highest parameter number, not the number of places where parameters
// appear. "?2" alone therefore needs two values, the first of them unused, and ":x, :y, :x" also
// needs two because the repeated name shares one number.
TEST_F(StatementTest, BindingsMustMatchTheParameterCount) {
    openDatabase();
    const std::string refused = errorReply("STORAGE_SQL_ERROR", 21);
    struct Case {
        const char* sql;
        const char* bindings;
        std::string reply;
    } cases[] = {
        {"SELECT ? AS a", "[1,2]", refused},
        {"SELECT ? AS a", "[]", refused},
        {"SELECT ? AS a", "{\"0\":1}", refused},
        {"SELECT ? AS a", "1", refused},
        {"SELECT ? AS a", "null", refused},
        {"SELECT 1 AS a", "[1]", refused},
        {"SELECT 1 AS a", "[]", okReply(R"({"a":1})")},
        {"SELECT ?2 AS a", "[1,2]", okReply(R"({"a":2})")},
        {"SELECT :x AS a, :y AS b, :x AS c", "[3,4]", okReply(R"({"a":3,"b":4,"c":3})")},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.sql, c.bindings), c.reply) << c.sql << ' ' << c.bindings;
    // Leaving "bindings" out is refused even for a statement without parameters, and with the SQL
    // error name, unlike a missing "sql".
    EXPECT_EQ(request(R"({"id":1,"op":"get","sql":"SELECT 1 AS a"})"), refused);
    expectCleanExit();
}

// Integers within plus or minus 9007199254740991, which is 2^53 - 1, travel as JSON numbers.
// Larger ones come back as text under "$integer", since a reader that keeps numbers in doubles
// would round them. On the way in, a plain number works over the whole signed 64-bit range.
TEST_F(StatementTest, ValuesTravelByTheBindingTable) {
    openDatabase();
    const std::string refused = errorReply("STORAGE_SQL_ERROR", 21);
    // Builds the expected row from the value as JSON and its SQLite type: row("1.5", "real")
    // stands for {"v":1.5,"t":"real"}. The type is needed because a value alone can hide it: 1E2
    // is stored as a real but printed as 100.
    auto row = [](const char* value, const char* type) {
        return okReply(std::string(R"({"v":)") + value + R"(,"t":")" + type + "\"}");
    };
    // "$integer" text must be a whole decimal number with an optional sign and nothing around it,
    // within 64 bits. When both keys are present "$integer" decides, so the bad "$blob" beside
    // "12" does no harm. Hex digits of a blob are taken in either case and returned in lower case.
    struct Case {
        const char* binding;
        std::string reply;
    } cases[] = {
        {"null", row("null", "null")},
        {"true", row("1", "integer")},
        {"false", row("0", "integer")},
        {"-7", row("-7", "integer")},
        {"9007199254740991", row("9007199254740991", "integer")},
        {"-9007199254740991", row("-9007199254740991", "integer")},
        {"9007199254740992", row(R"({"$integer":"9007199254740992"})", "integer")},
        {"-9223372036854775808", row(R"({"$integer":"-9223372036854775808"})", "integer")},
        {"9223372036854775807", row(R"({"$integer":"9223372036854775807"})", "integer")},
        // Above INT64_MAX: refused rather than stored as INT64_MAX.
        {"9223372036854775808", refused},
        {"18446744073709551615", refused},
        {"1.5", row("1.5", "real")},
        {"0.1", row("0.1", "real")},
        {"-2.5e-8", row("-2.5e-08", "real")},
        {"1e21", row("1e+21", "real")},
        {"1E2", row("100", "real")},
        {"1e999", row("1e999", "real")},
        {"-1e999", row("-1e999", "real")},
        {R"("text")", row(R"("text")", "text")},
        {R"("")", row(R"("")", "text")},
        {R"("\u00e9\u4e2d\ud83d\ude00 a\/b")", row("\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 a/b\"", "text")},
        {R"("a\u0000b")", row(R"("a\u0000b")", "text")},
        {R"({"$blob":"00ff"})", row(R"({"$blob":"00ff"})", "blob")},
        {R"({"$blob":"00FFaB"})", row(R"({"$blob":"00ffab"})", "blob")},
        {R"({"$blob":""})", row(R"({"$blob":""})", "blob")},
        {R"({"$blob":"0g"})", refused},
        {R"({"$blob":"0"})", refused},
        {R"({"$blob":12})", refused},
        {R"({"$blob":"0g","$integer":"12"})", row("12", "integer")},
        {R"({"$integer":"9007199254740993"})", row(R"({"$integer":"9007199254740993"})", "integer")},
        {R"({"$integer":"+5"})", row("5", "integer")},
        {R"({"$integer":"-0"})", row("0", "integer")},
        {R"({"$integer":"-9223372036854775808"})", row(R"({"$integer":"-9223372036854775808"})", "integer")},
        {R"({"$integer":"9223372036854775808"})", refused},
        {R"({"$integer":"-9223372036854775809"})", refused},
        {R"({"$integer":"1.0"})", refused},
        {R"({"$integer":"1e3"})", refused},
        {R"({"$integer":" 1"})", refused},
        {R"({"$integer":"0x10"})", refused},
        {R"({"$integer":""})", refused},
        {R"({"$integer":"-"})", refused},
        {R"({"$integer":5})", refused},
        {R"({})", refused},
        {R"({"blob":"00"})", refused},
        {R"([1])", refused},
        {R"([])", refused},
    };
    for (const Case& c : cases) {
        // The brackets make each entry the single element of the bindings, so "[1]" is sent as
        // [[1]] and tests an array as a value, not as the list.
        std::string bindings = std::string("[") + c.binding + "]";
        // Both columns use ?1, so one binding supplies the value and its type.
        EXPECT_EQ(get("SELECT ?1 AS v, typeof(?1) AS t", bindings), c.reply) << c.binding;
    }
    expectCleanExit();
}

// Values are read by the type they are stored with, as the column "v" declares none. Reals lose a
// zero fraction in the reply, so 2.0 reads as 2, and an overflow to infinity is written as 1e999,
// which is still valid JSON number syntax.
TEST_F(StatementTest, StoredValuesReadBackByTheirColumnType) {
    openDatabase();
    exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)");
    // The rows take keys 1 to 5 in the order of the bindings, which the ordered read and the
    // lookup of k = 4 below rely on.
    EXPECT_EQ(exec("INSERT INTO t(v) VALUES(?), (?), (?), (?), (?)",
                   R"([9007199254740993, 9007199254740991, {"$blob":"00ff"}, {"$blob":""}, "x"])"),
              okReply(R"({"changes":5,"lastInsertRowid":5})"));
    EXPECT_EQ(all("SELECT v FROM t ORDER BY k"),
              okReply(R"([{"v":{"$integer":"9007199254740993"}},{"v":9007199254740991},)"
                      R"({"v":{"$blob":"00ff"}},{"v":{"$blob":""}},{"v":"x"}])"));
    // Row 4 holds the empty blob. It must stay a blob of length 0 and not turn into NULL, for
    // which length() would give null.
    EXPECT_EQ(get("SELECT typeof(v) AS t, length(v) AS n FROM t WHERE k = 4"), okReply(R"({"t":"blob","n":0})"));
    // A blob made by SQL reads as a blob; text made from bytes stays text.
    EXPECT_EQ(get("SELECT x'c0ffee' AS b, CAST(x'414243' AS TEXT) AS s, 2.0 AS r, 1e308*10 AS i, -0.0 AS z"),
              okReply(R"({"b":{"$blob":"c0ffee"},"s":"ABC","r":2,"i":1e999,"z":-0})"));
    // Text that is not UTF-8 keeps its valid bytes; each broken sequence
    // becomes U+FFFD, so the reply line stays UTF-8.
    EXPECT_EQ(get("SELECT CAST(x'ff41' AS TEXT) AS s, CAST(x'e4b8ade4b8' AS TEXT) AS t"),
              okReply("{\"s\":\"\xef\xbf\xbd"
                      "A\",\"t\":\"\xe4\xb8\xad\xef\xbf\xbd\"}"));
    // C0 AF is an overlong form that UTF-8 forbids. Neither byte can start or continue a valid
    // character here, so each becomes its own U+FFFD.
    EXPECT_EQ(exec("INSERT INTO t(k, v) VALUES(100, CAST(x'c0af41' AS TEXT))"),
              okReply(R"({"changes":1,"lastInsertRowid":100})"));
    // hex() shows the stored bytes unchanged: the replacement happens only in the reply. The
    // expected literal is split before "A" because a C++ hex escape would otherwise take that
    // letter as another digit.
    EXPECT_EQ(all("SELECT v, hex(v) AS h FROM t WHERE k = 100"), okReply("[{\"v\":\"\xef\xbf\xbd\xef\xbf\xbd"
                                                                         "A\",\"h\":\"C0AF41\"}]"));
    // Large row ids travel as text too.
    EXPECT_EQ(exec("INSERT INTO t(k, v) VALUES(9007199254740993, 1)"),
              okReply(R"({"changes":1,"lastInsertRowid":{"$integer":"9007199254740993"}})"));
    // The lowest row id that still fits the plain number range, so it is not wrapped.
    EXPECT_EQ(exec("INSERT INTO t(k, v) VALUES(-9007199254740991, 1)"),
              okReply(R"({"changes":1,"lastInsertRowid":-9007199254740991})"));
    expectCleanExit();
}

// The change count and last row id are SQLite's own counters, which keep their values across
// statements that do not set them. That is why a SELECT through "exec" still reports the three
// inserted rows.
TEST_F(StatementTest, RowsAndResults) {
    openDatabase();
    EXPECT_EQ(exec("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)"), okReply(R"({"changes":0,"lastInsertRowid":0})"));
    // Without a row, "get" answers null while "all" answers an empty array.
    EXPECT_EQ(get("SELECT * FROM t"), okReply("null"));
    EXPECT_EQ(all("SELECT * FROM t"), okReply("[]"));
    EXPECT_EQ(exec("INSERT INTO t(b) VALUES('x'), ('y'), ('z')"), okReply(R"({"changes":3,"lastInsertRowid":3})"));
    // "exec" discards rows; "get" keeps the first; "all" keeps every row.
    EXPECT_EQ(exec("SELECT * FROM t"), okReply(R"({"changes":3,"lastInsertRowid":3})"));
    EXPECT_EQ(get("SELECT * FROM t ORDER BY a DESC"), okReply(R"({"a":3,"b":"z"})"));
    EXPECT_EQ(all("SELECT b, a FROM t"), okReply(R"([{"b":"x","a":1},{"b":"y","a":2},{"b":"z","a":3}])"));
    // A later column of the same name supplies the value; the key keeps its place.
    EXPECT_EQ(get("SELECT 1 AS a, 2 AS b, 3 AS a"), okReply(R"({"a":3,"b":2})"));
    // The doubled quote in SQL names a column with one quote in it, which JSON must escape. An
    // empty column name is kept as an empty key.
    EXPECT_EQ(get("SELECT 1 AS \"quote\"\"d\", 2 AS \"\""), okReply(R"({"quote\"d":1,"":2})"));
    // UPDATE sets the change count but leaves the last row id at 3, and so does the DELETE after
    // it.
    EXPECT_EQ(exec("UPDATE t SET b = 'w' WHERE a > 1"), okReply(R"({"changes":2,"lastInsertRowid":3})"));
    EXPECT_EQ(exec("DELETE FROM t"), okReply(R"({"changes":3,"lastInsertRowid":3})"));
    // "get" also runs statements that write. The table is empty again, so the new row takes id 1.
    EXPECT_EQ(get("INSERT INTO t(b) VALUES('r') RETURNING a, b"), okReply(R"({"a":1,"b":"r"})"));
    expectCleanExit();
}

// A repeated text may be served by a statement kept from before, so nothing of an earlier run may
// show: no old bindings, no old error, no old column list.
TEST_F(StatementTest, RepeatedTextsAnswerAsIfPreparedAnew) {
    openDatabase();
    exec("CREATE TABLE t(a PRIMARY KEY)");
    const std::string insert = "INSERT INTO t VALUES(?)";
    EXPECT_EQ(exec(insert, "[1]"), okReply(R"({"changes":1,"lastInsertRowid":1})"));
    // A failure while running. The same text must be usable again afterwards.
    EXPECT_EQ(exec(insert, "[1]"), errorReply("STORAGE_CONSTRAINT", 1555));
    // This and the next refusal must store nothing and must not fall back on the value bound
    // before.
    EXPECT_EQ(exec(insert, "[]"), errorReply("STORAGE_SQL_ERROR", 21));
    EXPECT_EQ(exec(insert, R"([{"$blob":"0g"}])"), errorReply("STORAGE_SQL_ERROR", 21));
    // Row id 2 shows that none of the three failed attempts left a row.
    EXPECT_EQ(exec(insert, "[2]"), okReply(R"({"changes":1,"lastInsertRowid":2})"));
    EXPECT_EQ(all("SELECT * FROM t ORDER BY a"), okReply(R"([{"a":1},{"a":2}])"));

    // A schema change shows in the next use of the same text.
    exec("ALTER TABLE t ADD COLUMN b DEFAULT 'x'");
    EXPECT_EQ(all("SELECT * FROM t ORDER BY a"), okReply(R"([{"a":1,"b":"x"},{"a":2,"b":"x"}])"));
    exec("ALTER TABLE t RENAME COLUMN b TO c");
    // The renamed column must appear under its new name, so names cannot be remembered from the
    // earlier run.
    EXPECT_EQ(get("SELECT * FROM t ORDER BY a"), okReply(R"({"a":1,"c":"x"})"));

    // So does one that a rollback undoes.
    EXPECT_EQ(request(R"({"id":1,"op":"begin"})"), okReply("null"));
    exec("CREATE TABLE u(x)");
    exec("INSERT INTO u VALUES(1)");
    EXPECT_EQ(get("SELECT * FROM u"), okReply(R"({"x":1})"));
    EXPECT_EQ(request(R"({"id":1,"op":"rollback"})"), okReply("null"));
    // The text that gave a row inside the transaction now fails with code 1, since the rollback
    // removed the table itself.
    EXPECT_EQ(get("SELECT * FROM u"), errorReply("STORAGE_SQL_ERROR", 1));

    // More texts than are kept: each still answers for itself.
    for (int round = 0; round < 2; ++round) {
        // The second round comes back to texts that the other ones may have pushed out. The number
        // stands both in the text and in the binding, so a reply from the wrong statement shows in
        // "v" and a stale binding in "w".
        for (int i = 0; i < 50; ++i) {
            std::string n = std::to_string(i);
            std::string expected = R"({"v":)";
            expected += n;
            expected += R"(,"w":)";
            expected += n;
            expected += "}";
            EXPECT_EQ(get("SELECT " + n + " AS v, ? AS w", "[" + n + "]"), okReply(expected));
        }
    }
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();
}

// An extended code holds the primary code in its low byte. All the constraint failures here are 19
// plus a multiple of 256: 2067 is 19 + 8 * 256 for UNIQUE, and 1555 is 19 + 6 * 256 for a primary
// key.
TEST_F(StatementTest, FailuresCarryExtendedCodesAndTheirNames) {
    openDatabase();
    exec("CREATE TABLE p(id INTEGER PRIMARY KEY, u UNIQUE, n NOT NULL)");
    exec("CREATE TABLE c(p REFERENCES p(id))");
    exec("INSERT INTO p VALUES(1, 1, 1)");
    // The id is new and only "u" repeats. The next case turns this round, so each insert breaks
    // just one rule and its code is certain.
    EXPECT_EQ(exec("INSERT INTO p VALUES(2, 1, 1)"), errorReply("STORAGE_CONSTRAINT", 2067));
    EXPECT_EQ(exec("INSERT INTO p VALUES(1, 2, 1)"), errorReply("STORAGE_CONSTRAINT", 1555));
    EXPECT_EQ(exec("INSERT INTO p VALUES(3, 3, NULL)"), errorReply("STORAGE_CONSTRAINT", 1299));
    // Foreign keys are enforced for the session.
    EXPECT_EQ(exec("INSERT INTO c VALUES(9)"), errorReply("STORAGE_CONSTRAINT", 787));
    // The lowest 64-bit integer has no positive counterpart, so abs() fails while the statement
    // runs, not when it is prepared.
    EXPECT_EQ(get("SELECT abs(-9223372036854775808)"), errorReply("STORAGE_SQL_ERROR", 1));
    // Two billion bytes exceed SQLite's default length limit of one billion, which gives its "too
    // big" code 18.
    EXPECT_EQ(get("SELECT zeroblob(2000000000)"), errorReply("STORAGE_LIMIT", 18));
    expectCleanExit();
}

TEST_F(StatementTest, TransactionsGoThroughTheirOperations) {
    openDatabase();
    exec("CREATE TABLE t(x)");
    EXPECT_EQ(request(R"({"id":1,"op":"begin"})"), okReply("null"));
    // A second "begin" fails but does not end the first transaction: the insert and the rollback
    // that follow still belong to it.
    EXPECT_EQ(request(R"({"id":1,"op":"begin"})"), errorReply("STORAGE_SQL_ERROR", 1));
    exec("INSERT INTO t VALUES(1)");
    EXPECT_EQ(request(R"({"id":1,"op":"rollback"})"), okReply("null"));
    EXPECT_EQ(get("SELECT count(*) AS n FROM t"), okReply(R"({"n":0})"));
    EXPECT_EQ(request(R"({"id":1,"op":"begin"})"), okReply("null"));
    exec("INSERT INTO t VALUES(2)");
    EXPECT_EQ(request(R"({"id":1,"op":"commit"})"), okReply("null"));
    // The commit ended the transaction, so there is nothing to roll back.
    EXPECT_EQ(request(R"({"id":1,"op":"rollback"})"), errorReply("STORAGE_SQL_ERROR", 1));
    EXPECT_EQ(request(R"({"id":1,"op":"close"})"), okReply("null"));
    expectCleanExit();

    // The committed row is in the file, readable by an independent client.
    char rows[64];
    // Reads the file with the same key after the program has exited, so the row cannot come from
    // that process's memory.
    ASSERT_EQ(fixture_query(m_folder.file("db").c_str(), hexKey().c_str(), "SELECT x FROM t", rows, sizeof rows), 0);
    EXPECT_STREQ(rows, "2\n");
}

// These functions depend on how SQLite was built, so a build without one of them fails here.
TEST_F(StatementTest, FullTextMathAndPercentileFunctionsWork) {
    openDatabase();
    EXPECT_TRUE(isSuccess(exec("CREATE VIRTUAL TABLE notes USING fts5(body)")));
    exec("INSERT INTO notes(body) VALUES('plum blossom in snow'), ('bamboo in wind'), ('orchid')");
    EXPECT_EQ(all("SELECT rowid AS r FROM notes WHERE notes MATCH 'in' ORDER BY rowid"),
              okReply(R"([{"r":1},{"r":2}])"));
    EXPECT_TRUE(isSuccess(exec("CREATE VIRTUAL TABLE old USING fts4(body)")));
    exec("INSERT INTO old(body) VALUES('ink wash')");
    EXPECT_EQ(get("SELECT count(*) AS n FROM old WHERE old MATCH 'wash'"), okReply(R"({"n":1})"));
    // All three results are reals, written without a fraction because it is zero.
    EXPECT_EQ(get("SELECT sqrt(16) AS s, floor(2.7) AS f, log10(1000) AS l"), okReply(R"({"s":4,"f":2,"l":3})"));
    exec("CREATE TABLE v(x)");
    exec("INSERT INTO v VALUES(1), (2), (3), (4), (10)");
    // For the sorted values 1, 2, 3, 4, 10 the 25th percentile lies at position 0.25 * 4 = 1,
    // counted from 0, which is 2. The median is 3, where the mean would be 4. percentile() takes a
    // percentage, percentile_cont() a fraction.
    EXPECT_EQ(get("SELECT median(x) AS m, percentile(x, 25) AS p, percentile_cont(x, 0.5) AS c FROM v"),
              okReply(R"({"m":3,"p":2,"c":3})"));
    expectCleanExit();
}

}  // namespace
}  // namespace kelto::test
