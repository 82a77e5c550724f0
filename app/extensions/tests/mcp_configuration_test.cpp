/*
 * Checks how McpConfiguration parses, limits, edits and merges connection lists. Fixture folders
 * pair input files with an expected.json, while limits and edits use texts built in code. Failures
 * are compared by message through failureOf, where an empty text means that nothing was thrown.
 * The edit tests also check that the configuration they start from keeps its contents.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

QString fixtures(const QString& folder) { return test::sourceDir() + "/app/extensions/tests/fixtures/" + folder; }

QString text(const QString& path) { return QString::fromUtf8(test::readFile(path)); }

// The McpFailure message `fn` throws, or "" when it throws none.
QString failureOf(const std::function<void()>& fn) {
    // Only McpFailure is caught; another exception type passes on to the test instead of looking
    // like success.
    try {
        fn();
    } catch (const McpFailure& e) {
        return e.message();
    }
    return {};
}

QString parseFailure(const QString& text) {
    return failureOf([&] { (void)McpConfiguration::parse(text); });
}

// Order-blind form of a value, for "the same configuration" across forms.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(dumpJson(value)); }

// Ids run s0, s1 and so on, so they are distinct and tests can name an entry by its index. `extra`
// lands inside each object right after the command and must bring its own leading comma.
QString entries(int count, const QString& extra = {}) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QString(R"({"server_id":"s%1","command":"x"%2})").arg(i).arg(extra);
    return "[" + list.join(",") + "]";
}

// expected.json describes the fixtures and is no fixture itself; leaving it out lets the file
// count be compared with the number of expectations.
QStringList filesIn(const QString& folder) {
    QStringList names = QDir(fixtures(folder)).entryList(QDir::Files, QDir::Name);
    names.removeAll("expected.json");
    return names;
}

}  // namespace

TEST(McpConfiguration, AcceptedFixturesNormalise) {
    const Json expected = parseJson(test::readFile(fixtures("accepted/expected.json")));
    // The equal count catches a fixture without an expectation, and the existence check in the
    // loop catches an expectation without a fixture.
    ASSERT_EQ(std::size_t(filesIn("accepted").size()), expected.size());
    for (const auto& item : expected.items()) {
        // Named values, not structured bindings: clang 14 cannot capture those.
        const std::string& file = item.key();
        const Json& want = item.value();
        SCOPED_TRACE(file);
        const QString path = fixtures("accepted/") + QString::fromStdString(file);
        ASSERT_TRUE(QFileInfo::exists(path));
        std::optional<McpConfiguration> configuration;
        // failureOf returns just the message, so the lambda stores the result outside. The
        // assertion after it stops the test before an empty optional is dereferenced.
        EXPECT_EQ(
            failureOf([&] { configuration = McpConfiguration::parse(text(path), want.at("importing").get<bool>()); }),
            "");
        ASSERT_TRUE(configuration);
        // The comparison is between serialised texts, so key order must match as well as values,
        // for the payload and the encoded bytes alike.
        const std::string encoded = dumpJson(Json{{"servers", want.at("servers")}});
        EXPECT_EQ(dumpJson(configuration->payload()), encoded);
        EXPECT_EQ(configuration->encoded().toStdString(), encoded);
    }
}

TEST(McpConfiguration, RejectedFixturesFailWithTheirMessage) {
    const Json expected = parseJson(test::readFile(fixtures("rejected/expected.json")));
    ASSERT_EQ(std::size_t(filesIn("rejected").size()), expected.size());
    for (const auto& [file, message] : expected.items()) {
        SCOPED_TRACE(file);
        const QString path = fixtures("rejected/") + QString::fromStdString(file);
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(parseFailure(text(path)), QString::fromStdString(message.get<std::string>()));
        // Importing refuses the same texts.
        EXPECT_EQ(failureOf([&] { (void)McpConfiguration::parse(text(path), true); }),
                  QString::fromStdString(message.get<std::string>()));
    }
}

TEST(McpConfiguration, TheThreeFormsGiveTheSameConnections) {
    const auto array = McpConfiguration::parse(text(fixtures("accepted/array-form.json")));
    const auto servers = McpConfiguration::parse(text(fixtures("accepted/servers-form.json")));
    const auto members = McpConfiguration::parse(text(fixtures("accepted/mcp-servers-form.json")));
    EXPECT_EQ(array, servers);
    // The two source texts have different forms, so equal fingerprints show that the form does not
    // enter into them.
    EXPECT_EQ(array.fingerprint(), servers.fingerprint());
    // Member names come first in their own form, so only the order of keys differs.
    EXPECT_EQ(unordered(members.payload()), unordered(servers.payload()));
}

TEST(McpConfiguration, SizeAndCountLimits) {
    // Exactly 512 KiB of UTF-8, with three-byte characters inside, parses.
    const QString head =
        R"({"servers":[{"server_id":"a","name":")" + QString(1000, QChar(0x4E2D)) + R"(","command":"x"}]})";
    const int headBytes = int(head.toUtf8().size());
    // Each padding space is one byte, which brings the text to 524,288 bytes. The 1000 three-byte
    // characters make it 2000 characters shorter than that, so the case one byte over would pass
    // if characters were counted instead.
    EXPECT_EQ(parseFailure(head + QString(524'288 - headBytes, ' ')), "");
    // One byte more fails before the text is decoded at all.
    EXPECT_EQ(parseFailure(head + QString(524'289 - headBytes, ' ')), "配置不能超过 512 KB。");
    EXPECT_EQ(parseFailure(QString(524'289, '{')), "配置不能超过 512 KB。");

    // Fifty entries sit exactly at the limit and 51 go past it.
    EXPECT_EQ(McpConfiguration::parse(entries(50)).connections().size(), 50u);
    EXPECT_EQ(parseFailure(entries(51)), "每个账号最多保存 50 个连接。");
    // The count is checked before the entries.
    EXPECT_EQ(parseFailure("[" + QString("1,").repeated(50) + "1]"), "每个账号最多保存 50 个连接。");

    const auto withId = [](const QString& id) {
        return parseFailure(QString(R"([{"server_id":"%1","command":"x"}])").arg(id));
    };
    // These 120 characters take 360 bytes in UTF-8, so the id limit counts characters, unlike the
    // size limit above.
    EXPECT_EQ(withId(QString(120, QChar(0x4E2D))), "");
    EXPECT_EQ(withId(QString(121, 'a')), "连接标识不能为空、重复或超过 120 字符。");
    // Counted as given, so surrounding spaces count too.
    EXPECT_EQ(withId(" " + QString(119, 'a') + " "), "连接标识不能为空、重复或超过 120 字符。");
}

TEST(McpConfiguration, ConnectionAccessors) {
    const auto configuration = McpConfiguration::parse(QString::fromUtf8(R"([
        {"server_id":"a","name":"  ","command":"npx","enabled":false},
        {"server_id":"b","name":" Bee ","url":"https://Mcp.Example.com:8443/x?y=1","disabled":true,"enabled":true},
        {"server_id":"c","url":"http://[::1]/"},
        {"server_id":"d","url":"https://example.com:/p","enabled":null,"disabled":false},
        {"server_id":"e","name":null,"command":"x"}
    ])"));
    const auto& c = configuration.connections();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].id(), "a");
    EXPECT_EQ(c[0].name(), "a");  // a blank name shows the id
    EXPECT_EQ(c[1].name(), " Bee ");
    EXPECT_FALSE(c[0].enabled());
    // "disabled": true wins over "enabled": true in the same entry.
    EXPECT_FALSE(c[1].enabled());
    // An entry with neither flag is enabled, and so is the next one, where "enabled" is null and
    // "disabled" is false.
    EXPECT_TRUE(c[2].enabled());
    EXPECT_TRUE(c[3].enabled());
    EXPECT_TRUE(c[0].local());
    EXPECT_FALSE(c[1].local());
    EXPECT_EQ(c[0].destination(), "npx");
    // The destination is the lower-cased host with its written port; path and query are left out.
    EXPECT_EQ(c[1].destination(), "mcp.example.com:8443");
    EXPECT_EQ(c[2].destination(), "[::1]");
    // The address has a colon but no port number, and the colon is dropped from the destination.
    EXPECT_EQ(c[3].destination(), "example.com");
    EXPECT_EQ(c[4].name(), "e");
    // The null name stays in the payload although name() falls back to the id, and the transport
    // is filled in at the end.
    EXPECT_EQ(dumpJson(c[4].payload()), R"({"server_id":"e","name":null,"command":"x","transport":"stdio"})");
}

TEST(McpConfiguration, WithConnectionReplacesAtTheEnd) {
    const auto base = McpConfiguration::parse(entries(3));
    // The old s0 leaves the front and the new one is appended, giving s1, s2, s0, so an edit
    // changes the order.
    const auto edited = base.withConnection(Json{{"server_id", "s0"}, {"command", "y"}});
    QStringList ids;
    for (const auto& c : edited.connections()) ids << c.id();
    EXPECT_EQ(ids, QStringList({"s1", "s2", "s0"}));
    EXPECT_EQ(dumpJson(edited.connections()[2].payload()), R"({"server_id":"s0","command":"y","transport":"stdio"})");

    // Without a server_id the new connection takes its id from the name.
    const auto added = base.withConnection(Json{{"name", "new"}, {"url", "https://n.example"}});
    EXPECT_EQ(added.connections().size(), 4u);
    EXPECT_EQ(added.connections()[3].id(), "new");

    // A refused edit throws and leaves the configuration as it was.
    const QByteArray before = base.encoded();
    // The id s1 exists, so this would be a replacement; it is refused for using plain HTTP to a
    // host that is not local.
    EXPECT_EQ(failureOf([&] {
                  (void)base.withConnection(Json{{"server_id", "s1"}, {"url", "http://example.com"}});
              }),
              "远程连接请使用 HTTPS；HTTP 仅限本机，网址不能包含用户名或密码。");
    // The leading space is not trimmed to reach s1; the id is refused instead.
    EXPECT_EQ(failureOf([&] {
                  (void)base.withConnection(Json{{"server_id", " s1"}, {"command", "x"}});
              }),
              "连接标识不能为空、重复或超过 120 字符。");
    // A connection record has to be an object, so an array is turned away.
    EXPECT_EQ(failureOf([&] { (void)base.withConnection(Json::array()); }), "连接记录格式无效。");
    EXPECT_EQ(base.encoded(), before);

    // The limit holds for edits, and so does the nesting cap.
    const auto full = McpConfiguration::parse(entries(50));
    // A new id would make 51 connections, while replacing s7 below keeps the count at 50.
    EXPECT_EQ(failureOf([&] {
                  (void)full.withConnection(Json{{"server_id", "s50"}, {"command", "x"}});
              }),
              "每个账号最多保存 50 个连接。");
    EXPECT_EQ(full.withConnection(Json{{"server_id", "s7"}, {"command", "x"}}).connections().size(), 50u);
    // nested(1) is [] and nested(3) is [[[]]], so the argument is the exact number of array
    // levels.
    const auto nested = [](int levels) {
        Json deep = Json::array();
        for (int i = 1; i < levels; ++i) deep = Json::array({deep});
        return deep;
    };
    // The stored form may nest 256 levels: entry, "servers" and the list take three.
    EXPECT_EQ(base.withConnection(Json{{"server_id", "z"}, {"command", "x"}, {"d", nested(253)}}).connections().size(),
              4u);
    // 254 levels plus the three around them make 257, one past the cap, where 253 gave exactly
    // 256.
    EXPECT_EQ(failureOf([&] {
                  (void)base.withConnection(Json{{"server_id", "z"}, {"command", "x"}, {"d", nested(254)}});
              }),
              "配置不是有效的 JSON。");
}

TEST(McpConfiguration, RemovingAndImporting) {
    const auto base = McpConfiguration::parse(entries(3));
    // Removing an unknown id returns an equal configuration rather than failing, and ids are
    // case-sensitive, so "S1" does not match s1.
    EXPECT_EQ(base.removing("nope"), base);
    EXPECT_EQ(base.removing("S1"), base);
    EXPECT_EQ(base.removing("s1").connections().size(), 2u);
    EXPECT_EQ(McpConfiguration::empty().removing("x"), McpConfiguration::empty());

    const auto other = McpConfiguration::parse(
        R"({"mcpServers":{"t1":{"command":"a","enabled":true},"t2":{"url":"https://t.example"}}})");
    const auto merged = base.importing(other);
    ASSERT_EQ(merged.connections().size(), 5u);
    // Existing connections keep their positions and contents; imported ones follow them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(merged.connections()[i], base.connections()[i]);
    // Imported connections arrive switched off whatever they said: t1 was enabled and t2 had no
    // flag, yet both get "enabled" false and "disabled" true.
    for (int i = 3; i < 5; ++i) {
        EXPECT_FALSE(merged.connections()[i].enabled());
        const Json p = merged.connections()[i].payload();
        EXPECT_EQ(p.at("enabled"), false);
        EXPECT_EQ(p.at("disabled"), true);
    }
    // "enabled" keeps its place from the source and only its value changes; the id, taken from the
    // member name, the transport and "disabled" are appended after it.
    EXPECT_EQ(dumpJson(merged.connections()[3].payload()),
              R"({"command":"a","enabled":false,"server_id":"t1","transport":"stdio","disabled":true})");

    // Only s2 clashes with the base and t9 is new, yet the import as a whole is refused.
    const auto clash =
        McpConfiguration::parse(R"([{"server_id":"t9","command":"a"},{"server_id":"s2","command":"b"}])");
    EXPECT_EQ(failureOf([&] { (void)base.importing(clash); }), "导入含有重复标识，未覆盖原连接。请修改标识后重试。");
    // Fifty connections plus one imported make 51, so the limit also holds for a merged result.
    EXPECT_EQ(failureOf([&] {
                  (void)McpConfiguration::parse(entries(50))
                      .importing(McpConfiguration::parse(R"([{"server_id":"x","command":"y"}])"));
              }),
              "每个账号最多保存 50 个连接。");
}
