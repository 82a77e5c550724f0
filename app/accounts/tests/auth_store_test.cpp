/*
 * Checks where a stored account session is read from and what becomes of its older copy: an item
 * in the keychain wins, and a legacy JSON file is moved into the keychain and deleted once the
 * move has been verified. The tests drive an AuthStore whose messenger leads to an in-memory
 * keychain, so they can plant items, count writes and make reads fail. Data that cannot be used or
 * verified must stay where it is.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/accounts/account_error_messages.h"
#include "app/accounts/auth_store.h"
#include "app/accounts/tests/fake_keychain.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

const char* kSessionJson = R"({"accountId":"a1","accessToken":"t1","provider":"zemtrel"})";

struct AuthStoreTest : ::testing::Test {
    // Declared ahead of the store, so the temporary home is in place before the store is built and
    // goes after it.
    test::TempHome home;
    test::FakeKeychain keychain;
    AuthStore store{&keychain.messenger};
    QString legacy() const { return AuthStore::legacyFilePath(); }
    void writeLegacy(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(legacy()).absolutePath());
        test::writeFile(legacy(), bytes);
    }
};

}  // namespace

TEST_F(AuthStoreTest, KeychainItemWinsAndTheLegacyFileGoes) {
    keychain.items.insert("account_session", kSessionJson);
    writeLegacy(R"({"accountId":"old","accessToken":"old"})");
    const auto session = test::await(store.load());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->accountId, "a1");
    EXPECT_FALSE(QFileInfo::exists(legacy()));
}

// The file names no provider, yet the stored item equals kSessionJson, which does: the migration
// writes the session's own serialised form, not the file's text. The second load is answered from
// the keychain, so the write count stays at 1.
TEST_F(AuthStoreTest, MigratesAValidLegacyFileOnceVerified) {
    writeLegacy(R"({"accountId":"a1","accessToken":"t1"})");
    const auto session = test::await(store.load());
    ASSERT_TRUE(session);
    EXPECT_EQ(keychain.items.value("account_session"), QString::fromUtf8(kSessionJson));
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_EQ(test::await(store.load()), session);
    EXPECT_EQ(keychain.writes, 1);
}

TEST_F(AuthStoreTest, LegacyFilesThatHoldNoSessionStay) {
    // One text is valid JSON but not an object, the other is only white space. Both count as "no
    // session" rather than as an error.
    for (const QByteArray& text : {QByteArray("[1,2]"), QByteArray("  \n ")}) {
        writeLegacy(text);
        EXPECT_EQ(test::await(store.load()), std::nullopt);
        EXPECT_EQ(test::readFile(legacy()), text);
        // A file that stays may still be private data, so after the load neither group nor others
        // can read it.
        EXPECT_EQ(QFileInfo(legacy()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    EXPECT_EQ(keychain.writes, 0);
}

TEST_F(AuthStoreTest, AnUnverifiedMigrationKeepsTheLegacyFile) {
    writeLegacy(kSessionJson);
    // Every read answers null, both the first look for an item and the read-back after the write,
    // so the migration starts but cannot be confirmed.
    keychain.readOverride = [](const QString&) -> Json { return nullptr; };
    try {
        test::await(store.load());
        FAIL() << "expected a failure";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.message(), "Unable to verify Keychain migration");
    }
    EXPECT_TRUE(QFileInfo::exists(legacy()));
}

TEST_F(AuthStoreTest, ACorruptItemFailsAndStays) {
    // The last two texts parse as JSON but are not objects, and they must fail in the same way as
    // text that does not parse.
    for (const char* text : {"not json", "[1]", "\"text\""}) {
        keychain.items.insert("account_session", text);
        try {
            test::await(store.load());
            FAIL() << text;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), "Invalid stored account");
        }
        EXPECT_EQ(keychain.items.value("account_session"), text);
    }
}

TEST_F(AuthStoreTest, SaveClearAndLoad) {
    writeLegacy(kSessionJson);
    AccountSession session;
    session.accountId = "a2";
    session.accessToken = "t2";
    test::await(store.save(session));
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_EQ(test::await(store.load()), session);
    test::await(store.clear());
    // This also depends on save() having removed the legacy file: had it stayed, this load would
    // migrate it and bring a session back after the clear.
    EXPECT_EQ(test::await(store.load()), std::nullopt);
}

TEST_F(AuthStoreTest, AnUnavailableKeychainIsRecognised) {
    keychain.failReadWithCode = QStringLiteral("keychain_unavailable");
    try {
        test::await(store.load());
        FAIL();
    } catch (const ChannelError& e) {
        EXPECT_TRUE(isKeychainUnavailable(e));
        EXPECT_EQ(safeAccountErrorMessage(e), "无法读取系统钥匙串。你可以恢复已有登录，或重新登录。");
    }
}
