// The fingerprint and the owner key name stored items, so the bytes they
// hash are pinned here, with their digests as sha256sum printed them.

#include <gtest/gtest.h>

#include "app/extensions/mcp_configuration.h"
#include "app/extensions/mcp_owner_key.h"
#include "engine/json_read.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

QString pinned(const QString& name) { return test::sourceDir() + "/app/extensions/tests/fixtures/pinned/" + name; }

QString digestIn(const QString& sumFile) { return QString::fromLatin1(test::readFile(pinned(sumFile)).left(64)); }

}  // namespace

TEST(McpPinnedDigest, FingerprintHashesTheEncodedText) {
    const auto configuration = McpConfiguration::parse(QString::fromUtf8(test::readFile(pinned("configuration.json"))));
    EXPECT_EQ(configuration.encoded(), test::readFile(pinned("configuration.encoded")));
    EXPECT_EQ(configuration.fingerprint(), digestIn("configuration.encoded.sha256"));
    // Parsing the stored text again changes nothing.
    EXPECT_EQ(McpConfiguration::parse(QString::fromUtf8(configuration.encoded())).fingerprint(),
              configuration.fingerprint());
    EXPECT_EQ(McpConfiguration::empty().encoded(), "{\"servers\":[]}");
}

TEST(McpPinnedDigest, OwnerKeyHashesTheCompactArray) {
    const Json input = parseJson(test::readFile(pinned("owner-key-input.json")));
    const QString accountId = jsonread::string(input, "accountId");
    const QString provider = jsonread::string(input, "provider");
    const QString server = jsonread::string(input, "accountServer");
    const Json parts = Json::array({provider.toStdString(), server.toStdString(), accountId.toStdString()});
    EXPECT_EQ(dumpJsonBytes(parts), test::readFile(pinned("owner-key.encoded")));
    EXPECT_EQ(mcpOwnerKey(accountId, provider, server), digestIn("owner-key.encoded.sha256"));

    // The provider may be empty; the account id and server may not.
    EXPECT_EQ(mcpOwnerKey("a", "", "s").size(), 64);
    for (const auto& [id, srv] : {std::pair<QString, QString>{"", "s"}, {"a", ""}}) {
        try {
            (void)mcpOwnerKey(id, "p", srv);
            ADD_FAILURE();
        } catch (const Failure& e) {
            EXPECT_EQ(e.message(), "请先登录，再管理工具连接。");
        }
    }
}
