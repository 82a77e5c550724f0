/*
 * Exercises the credential store and the Jorv key provider in two ways. One group of tests hands
 * them a keychain held in memory, where the test picks item numbers, creation times and the moment
 * a rival writes, so races and prompts can be checked without a keyring. The other group sends
 * method calls through a Messenger to a KeltoPlatformHost and compares the value or error that
 * comes back. Tests there that depend on stored items skip when no Secret Service is registered.
 * Those work under the host's default service names, so items can outlive a test, and several
 * tests clear or tidy up around themselves.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <QCryptographicHash>

#include <functional>
#include <utility>

#include "engine/testing/test_support.h"
#include "host/kelto_credential_store.h"
#include "host/kelto_jorv_key_provider.h"
#include "host/kelto_platform_host.h"
#include "host/keychain_backend.h"
#include "engine/serial_queue.h"

using namespace kelto;

namespace {

// "mcp_" and 64 lower-case digits is the accepted form: the bad input table below shows 63 digits
// and upper case refused.
const std::string kMcpKey = "mcp_" + std::string(64, 'a');
// Exactly 64 lower-case digits; the scope table below has 63, 65 and upper case refused.
const std::string kScope(64, 'b');

// The connection is checked first so that the bus interface is only used when there is a bus. A
// service that could be activated but has no owner yet counts as not running, and the test skips.
bool secretServiceRunning() {
    auto bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets");
}

// Has to be a macro used directly in the test body: GTEST_SKIP returns from the function it stands
// in, so inside a helper it would leave only the helper and the test would go on.
#define REQUIRE_SECRET_SERVICE() \
    if (!secretServiceRunning()) GTEST_SKIP() << "no Secret Service on the session bus"

// One of three shapes: a value, an error code with its details, or notImplemented. A successful
// answer of JSON null is a value that holds null, which is not the same as an empty optional.
struct Outcome {
    std::optional<Json> value;
    QString code;
    Json details;
    bool notImplemented = false;
};

class KeychainChannels : public ::testing::Test {
protected:
    // Declared before the host, which keeps a pointer to it: members are destroyed in reverse
    // order, so the host goes first.
    Messenger messenger;
    KeltoPlatformHost host{&messenger, nullptr, nullptr};

    // Turns the two expected exceptions into plain data, so that a table of cases can compare
    // failures like values. Any other exception passes through and fails the test.
    Outcome call(const char* channel, const QString& method, const Json& args) {
        try {
            return {test::await(messenger.send(ChannelSide::Interface, channel, method, args)), {}, nullptr};
        } catch (const ChannelError& e) {
            return {std::nullopt, e.code(), e.details()};
        } catch (const MethodNotImplemented&) {
            return {std::nullopt, {}, nullptr, true};
        }
    }
    Outcome cred(const QString& method, const Json& args) { return call("wendrix/credentials", method, args); }

    // Runs on the credential queue, where the backend lives.
    template <typename Fn>
    auto onQueue(Fn fn) {
        // Blocks the test until the function has run on the queue, so its captures are needed no
        // longer than this call.
        return test::await(KeltoPlatformHost::credentialQueue().run(std::move(fn)));
    }
    // Looks at the backend past the channel, to see what a channel answer doesn't carry: item ids
    // and the number of duplicates.
    std::vector<KeychainItem> items(const QString& service, const QString& account) {
        return onQueue([=] { return KeltoPlatformHost::systemKeychain()->items(service, account, true, true); });
    }
};

// A keychain in memory that answers every search newest first, the order
// that shows any reliance on the backend's own order, and records each call
// with whether it allowed a prompt.
class FakeKeychain : public KeychainBackend {
public:
    // The creation time shared by items put without one of their own. Such items tie on time,
    // which leaves the number in the id to decide which is older.
    static constexpr quint64 kSecond = 1'700'000'000;
    // The account is kept beside the item because lookups match on it. The service is not kept, so
    // it plays no part in what the fake finds.
    struct Stored {
        QString account;
        KeychainItem item;
    };
    std::vector<Stored> stored;  // oldest first
    // Holds search, add, setSecret and remove in call order; put and secretsOf leave no entry, so
    // setup and checks by the test don't show up here.
    std::vector<std::pair<QString, bool>> calls;
    std::vector<QString> removed;
    // Becomes the last part of the next id. Tests set it to choose the pair of numbers that
    // compete, such as 9 and then 10.
    int nextNumber = 1;
    // Runs once, just before the next add: another writer's add in between.
    std::function<void()> beforeAdd;

    // Stores an item without recording a call, for setup and for a rival's write. With nextNumber
    // at 9 the id ends in /9 and the next one will end in /10.
    QString put(const QString& account, const QByteArray& secret, quint64 created = kSecond) {
        QString id = QStringLiteral("/org/freedesktop/secrets/collection/login/%1").arg(nextNumber++);
        stored.push_back({account, {id, secret, created}});
        return id;
    }
    QString add(const QString&, const QString& account, const QString&, const QByteArray& secret,
                bool mayPrompt) override {
        calls.emplace_back("add", mayPrompt);
        // The hook is emptied before it runs, so it fires once even if the rival adds through this
        // same method. It runs ahead of our own put, so the rival gets the lower number.
        if (auto rival = std::exchange(beforeAdd, nullptr)) rival();
        return put(account, secret);
    }
    // Only the secret changes. Id, creation time and place in the list stay, so an overwritten
    // item keeps its age against its duplicates. An unknown id changes nothing but is still
    // recorded.
    void setSecret(const QString& id, const QByteArray& secret, bool mayPrompt) override {
        calls.emplace_back("setSecret", mayPrompt);
        for (auto& s : stored) {
            if (s.item.id == id) s.item.secret = secret;
        }
    }
    void remove(const QString& id, bool mayPrompt) override {
        calls.emplace_back("remove", mayPrompt);
        // Noted whether or not an item matches, so the list shows what was asked for and secretsOf
        // shows what is left.
        removed.push_back(id);
        std::erase_if(stored, [&](const Stored& s) { return s.item.id == id; });
    }
    // Oldest first, the reverse of search, and without an entry in calls.
    std::vector<QByteArray> secretsOf(const QString& account) const {
        std::vector<QByteArray> out;
        for (const auto& s : stored) {
            if (s.account == account) out.push_back(s.item.secret);
        }
        return out;
    }

protected:
    std::vector<KeychainItem> search(const QString&, const QString& account, bool, bool mayPrompt) override {
        calls.emplace_back("search", mayPrompt);
        std::vector<KeychainItem> found;
        // Walks backwards over the order of insertion, not over creation times. With /9 and then
        // /10 stored, /10 is answered first, so a reader that simply took the first hit would get
        // the newer secret.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            if (it->account == account) found.push_back(it->item);
        }
        return found;
    }
};

}  // namespace

TEST(KeychainDuplicates, EveryReadTakesTheOldestWhateverOrderTheBackendAnswers) {
    // The first two cases tie on time and must be settled by number, not by text: as strings "10"
    // sorts before "9" and "102" before "98". In the third, /10 was created one second before /9,
    // so time has to be compared before the number.
    struct Case {
        const char* name;
        int olderNumber, newerNumber;
        quint64 olderCreated;
    };
    const quint64 second = FakeKeychain::kSecond;
    // Items are put oldest first; the fake answers newest first.
    const Case cases[] = {
        {"same second, /9 before /10", 9, 10, second},
        {"same second, /98 before /102", 98, 102, second},
        {"an earlier second before a smaller number", 10, 9, second - 1},
    };
    for (const auto& c : cases) {
        auto keychain = std::make_shared<FakeKeychain>();
        // Set before each put, because put counts up by one and the pairs are neither all
        // consecutive nor all rising.
        keychain->nextNumber = c.olderNumber;
        keychain->put("account_session", "older", c.olderCreated);
        keychain->nextNumber = c.newerNumber;
        keychain->put("account_session", "newer", second);
        KeltoCredentialStore store("service", keychain);
        EXPECT_EQ(store.read("account_session", false), QStringLiteral("older")) << c.name;
    }
}

// Replays a lost race. The provider finds no vault key and adds its own, but the rival's /9 lands
// just before our /10. It then has to see that /9 is older, remove its own item and answer with
// the rival's key, so that both processes end up with the same one.
TEST(KeychainDuplicates, RacingJorvCreatorsAllKeepTheOldestVaultKey) {
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->nextNumber = 9;
    const QString account = "vault_" + QString::fromStdString(kScope);
    // Standard form of a key: 32 bytes as base64, which gives 44 characters. The repeated byte
    // makes it easy to tell from a generated key.
    const QByteArray theirs = QByteArray(32, '\x5a').toBase64();
    // Another process adds its key between our search and our add, in the
    // same second: it gets /9, we get /10.
    keychain->beforeAdd = [&] { keychain->put(account, theirs); };
    KeltoJorvKeyProvider provider("service", keychain);

    const Json answer = provider.readOrCreate(QString::fromStdString(kScope));
    EXPECT_EQ(answer["key"], Json(theirs.toStdString()));
    // Asserted before front() is used, which needs a non-empty list.
    ASSERT_EQ(keychain->removed.size(), 1u);
    EXPECT_EQ(keychain->removed.front(), "/org/freedesktop/secrets/collection/login/10");
    // The rival's key must be the only one left under the account, not just the one that was
    // answered.
    EXPECT_EQ(keychain->secretsOf(account), std::vector<QByteArray>{theirs});
    for (const auto& [what, mayPrompt] : keychain->calls) EXPECT_FALSE(mayPrompt) << what.toStdString();
}

TEST(KeychainDuplicates, CompareAndWriteNeverPrompts) {
    auto keychain = std::make_shared<FakeKeychain>();
    Messenger messenger;
    SerialQueue queue("test");
    // Wires the store to a messenger of its own, without the platform host, so the channel handler
    // works on the fake keychain.
    MethodChannel(KeltoCredentialStore::kChannel, &messenger, ChannelSide::Host)
        .setMethodCallHandler(
            KeltoCredentialStore::channelHandler(std::make_shared<KeltoCredentialStore>("service", keychain), &queue));
    // Errors are not caught here: a refused call throws and fails the test at once.
    auto send = [&](const char* method, const Json& args) {
        return test::await(messenger.send(ChannelSide::Interface, KeltoCredentialStore::kChannel, method, args));
    };
    // Once creating the item, once replacing it.
    EXPECT_EQ(send("compareAndWrite", {{"key", kMcpKey}, {"expected", nullptr}, {"value", "one"}}), Json("one"));
    // The expected value is the one the call before stored, so this takes the path that replaces
    // the secret of an existing item.
    EXPECT_EQ(send("compareAndWrite", {{"key", kMcpKey}, {"expected", "one"}, {"value", "two"}}), Json("two"));
    QStringList steps;
    for (const auto& [what, mayPrompt] : keychain->calls) {
        steps << what;
        EXPECT_FALSE(mayPrompt) << what.toStdString();
    }
    // Proves that both paths ran. Without it the loop above could pass although creating or
    // replacing was never tried.
    EXPECT_TRUE(steps.contains("add") && steps.contains("setSecret")) << steps.join(' ').toStdString();
    // A plain write still may ask the user to unlock.
    keychain->calls.clear();
    // The record was emptied just before, so only calls made by this write are judged.
    send("write", {{"key", "account_session"}, {"value", "v"}});
    for (const auto& [what, mayPrompt] : keychain->calls) EXPECT_TRUE(mayPrompt) << what.toStdString();
}

// The table fixes the order of the checks. A bad key wins over an unknown method, so "list" with
// "nope" answers invalid_credential_key, while "list" with a valid key is not implemented. A valid
// key with a wrong operation or value answers keychain_unavailable with details -50. MCP keys
// refuse write and delete, and plain keys refuse compareAndWrite.
TEST_F(KeychainChannels, CredentialBadInputGetsItsCodeAndTouchesNothing) {
    // One byte over the limit; the test against the Secret Service writes a value of exactly the
    // limit and expects it to succeed.
    const std::string big(KeltoCredentialStore::kWriteLimit + 1, 'x');
    const std::string bigCompare(KeltoCredentialStore::kCompareAndWriteLimit + 1, 'x');
    struct Case {
        const char* name;
        QString method;
        Json args;
        // Left empty for the unknown method, which comes back as MethodNotImplemented and carries
        // no code.
        QString code;
        int details;  // 0: none
        bool notImplemented = false;
    };
    const Case cases[] = {
        {"not an object", "read", Json::array({"account_session"}), "invalid_credential_key", 0},
        {"null", "read", nullptr, "invalid_credential_key", 0},
        {"empty", "read", Json::object(), "invalid_credential_key", 0},
        {"missing key", "read", {{"value", "x"}}, "invalid_credential_key", 0},
        {"key not a string", "read", {{"key", 1}}, "invalid_credential_key", 0},
        {"unknown key", "read", {{"key", "other"}}, "invalid_credential_key", 0},
        {"63 digits", "read", {{"key", "mcp_" + std::string(63, 'a')}}, "invalid_credential_key", 0},
        {"upper case", "read", {{"key", "mcp_" + std::string(64, 'A')}}, "invalid_credential_key", 0},
        {"unknown method, bad key", "list", {{"key", "nope"}}, "invalid_credential_key", 0},
        {"unknown method", "list", {{"key", "account_session"}}, "", 0, true},
        {"write to MCP key", "write", {{"key", kMcpKey}, {"value", "v"}}, "keychain_unavailable", -50},
        {"delete MCP key", "delete", {{"key", kMcpKey}}, "keychain_unavailable", -50},
        {"write without value", "write", {{"key", "account_session"}}, "keychain_unavailable", -50},
        {"write non-string value", "write", {{"key", "account_session"}, {"value", 5}}, "keychain_unavailable", -50},
        {"write over limit", "write", {{"key", "account_session"}, {"value", big}}, "keychain_unavailable", -50},
        {"compare on plain key",
         "compareAndWrite",
         {{"key", "account_session"}, {"expected", nullptr}, {"value", "v"}},
         "keychain_unavailable",
         -50},
        {"compare without expected",
         "compareAndWrite",
         {{"key", kMcpKey}, {"value", "v"}},
         "keychain_unavailable",
         -50},
        {"compare expected mistyped",
         "compareAndWrite",
         {{"key", kMcpKey}, {"expected", 3}, {"value", "v"}},
         "keychain_unavailable",
         -50},
        {"compare value mistyped",
         "compareAndWrite",
         {{"key", kMcpKey}, {"expected", nullptr}, {"value", nullptr}},
         "keychain_unavailable",
         -50},
        {"compare over limit",
         "compareAndWrite",
         {{"key", kMcpKey}, {"expected", nullptr}, {"value", bigCompare}},
         "keychain_unavailable",
         -50},
    };
    for (const auto& c : cases) {
        const auto out = cred(c.method, c.args);
        EXPECT_FALSE(out.value.has_value()) << c.name;
        EXPECT_EQ(out.notImplemented, c.notImplemented) << c.name;
        EXPECT_EQ(out.code, c.code) << c.name;
        // Zero in the table stands for JSON null, not for a details value of 0.
        EXPECT_EQ(out.details, c.details ? Json(c.details) : Json(nullptr)) << c.name;
    }
}

// Any call but readOrCreate with one well-formed scope gets the same code. Unlike on the
// credentials channel, another method is not reported as unimplemented, and an extra entry beside
// a valid scope is refused too.
TEST_F(KeychainChannels, JorvKeyBadInputIsInvalidScopeWithoutDetails) {
    struct Case {
        const char* name;
        QString method;
        Json args;
    };
    const Case cases[] = {
        {"other method", "read", {{"scope", kScope}}},
        {"not an object", "readOrCreate", Json::array({kScope})},
        {"null", "readOrCreate", nullptr},
        {"empty", "readOrCreate", Json::object()},
        {"extra entry", "readOrCreate", {{"scope", kScope}, {"x", 1}}},
        {"not a string", "readOrCreate", {{"scope", 7}}},
        {"upper case", "readOrCreate", {{"scope", std::string(64, 'B')}}},
        {"63 digits", "readOrCreate", {{"scope", std::string(63, 'b')}}},
        {"65 digits", "readOrCreate", {{"scope", std::string(65, 'b')}}},
    };
    for (const auto& c : cases) {
        const auto out = call("kelto/jorv_keys", c.method, c.args);
        EXPECT_EQ(out.code, "invalid_key_scope") << c.name;
        EXPECT_EQ(out.details, Json(nullptr)) << c.name;
    }
}

TEST_F(KeychainChannels, CredentialsAgainstTheSecretService) {
    REQUIRE_SECRET_SERVICE();
    const Json session = {{"key", "account_session"}};
    // Clears what an earlier run may have left. Asserted, because the checks below count items and
    // need to start from none.
    ASSERT_TRUE(cred("delete", session).value.has_value());
    EXPECT_EQ(cred("read", session).value, Json(nullptr));
    // Deleting an item that is already gone succeeds with null as well.
    EXPECT_EQ(cred("delete", session).value, Json(nullptr));

    // Exactly at the limit, with U+0000 and a leading BOM kept byte for byte.
    std::string canary = std::string("\xEF\xBB\xBF") + "canary-" + std::string(1, '\0') + "секрет";
    // Pads by bytes, not characters: 3 for the BOM, 7 for "canary-", 1 for U+0000 and 12 for the
    // six Cyrillic letters make 23, and the rest is filled with 'z'. The U+0000 is added as its
    // own string because a literal would end there.
    canary += std::string(KeltoCredentialStore::kWriteLimit - canary.size(), 'z');
    EXPECT_EQ(cred("write", {{"key", "account_session"}, {"value", canary}}).value, Json(nullptr));
    const auto back = cred("read", session);
    ASSERT_TRUE(back.value && back.value->is_string());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure.
    EXPECT_TRUE(back.value->get<std::string>() == canary);  // never printed

    const QString service = KeltoCredentialStore::defaultService();
    auto found = items(service, "account_session");
    ASSERT_EQ(found.size(), 1u);
    // The label calls are made on the concrete class, so this cast holds only while the system
    // keychain is a SecretServiceKeychain.
    auto* keychain = static_cast<SecretServiceKeychain*>(KeltoPlatformHost::systemKeychain().get());
    const QString id = found.front().id;
    EXPECT_EQ(onQueue([=] { return keychain->label(id); }), QStringLiteral("Kelto — account_session"));
    // A changed label makes the next write's way of working visible: the same id and the renamed
    // label afterwards show that the secret was replaced in the existing item, not deleted and
    // created anew. The 0 gives onQueue a result to hand back.
    onQueue([=] {
        keychain->setLabel(id, "renamed by the test");
        return 0;
    });
    EXPECT_EQ(cred("write", {{"key", "account_session"}, {"value", "second"}}).value, Json(nullptr));
    found = items(service, "account_session");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, id);
    EXPECT_TRUE(found.front().secret == "second");
    EXPECT_EQ(onQueue([=] { return keychain->label(id); }), QStringLiteral("renamed by the test"));

    // A duplicate made by someone else: read answers the oldest, write and delete reach both.
    onQueue([=] { return keychain->add(service, "account_session", "other", "newer", true); });
    EXPECT_EQ(cred("read", session).value, Json("second"));
    cred("write", {{"key", "account_session"}, {"value", "third"}});
    // Checks each duplicate: if write changed only the oldest, the other would still hold "newer"
    // and could surface once the oldest is gone.
    for (const auto& item : items(service, "account_session")) EXPECT_TRUE(item.secret == "third");
    EXPECT_EQ(cred("delete", session).value, Json(nullptr));
    EXPECT_TRUE(items(service, "account_session").empty());

    // Mistyped "interactive" falls back to the key's default.
    EXPECT_EQ(cred("read", {{"key", "copilot_providers"}, {"interactive", "yes"}}).value, Json(nullptr));
}

TEST_F(KeychainChannels, CompareAndWriteOnlyOverTheExpectedValue) {
    REQUIRE_SECRET_SERVICE();
    // 63 zeros and a 1 make the 64 digits a key needs, and keep this item apart from kMcpKey.
    const std::string key = "mcp_" + std::string(63, '0') + "1";
    // Goes straight to the backend because the channel refuses to delete MCP keys. It is needed on
    // each run, since the test leaves its last value stored.
    for (const auto& item : items(KeltoCredentialStore::defaultService(), QString::fromStdString(key))) {
        onQueue([=] {
            KeltoPlatformHost::systemKeychain()->remove(item.id, true);
            return 0;
        });
    }
    EXPECT_EQ(cred("read", {{"key", key}}).value, Json(nullptr));
    EXPECT_EQ(cred("compareAndWrite", {{"key", key}, {"expected", nullptr}, {"value", "one"}}).value, Json("one"));
    // A null expectation means "no item yet". After the write above there is one, so the same
    // expectation now fails.
    EXPECT_EQ(cred("compareAndWrite", {{"key", key}, {"expected", nullptr}, {"value", "two"}}).code,
              "credential_changed");
    EXPECT_EQ(cred("compareAndWrite", {{"key", key}, {"expected", "zero"}, {"value", "two"}}).code,
              "credential_changed");
    const std::string limit(KeltoCredentialStore::kCompareAndWriteLimit, 'q');
    // Succeeds only if "one" is still stored, which also shows that the two refused calls changed
    // nothing. The value has exactly the allowed length; one byte more is refused in the bad input
    // table.
    const auto ok = cred("compareAndWrite", {{"key", key}, {"expected", "one"}, {"value", limit}});
    EXPECT_TRUE(ok.value && *ok.value == Json(limit));
    EXPECT_TRUE(cred("read", {{"key", key}, {"interactive", false}}).value == Json(limit));
}

TEST_F(KeychainChannels, ValueWrittenByOneProcessIsReadByTheNext) {
    REQUIRE_SECRET_SERVICE();
    const QString helper = QCoreApplication::applicationDirPath() + "/host_test_helper";
    const QString canary = QStringLiteral("canary-cross-process-7f3a");
    QProcess writer;
    // The writer must have finished before the reader starts, so the value can only reach the
    // reader through the keychain.
    writer.start(helper, {"write", "copilot_providers", canary});
    ASSERT_TRUE(writer.waitForFinished(20000));
    EXPECT_EQ(writer.exitCode(), 0);
    QProcess reader;
    reader.start(helper, {"read", "copilot_providers", canary});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0);
    // Holds both output streams of both processes, in spite of its name.
    const QByteArray stderrText = writer.readAllStandardError() + reader.readAllStandardError() +
                                  writer.readAllStandardOutput() + reader.readAllStandardOutput();
    EXPECT_FALSE(stderrText.contains(canary.toUtf8())) << "a secret reached the host's output";
    // Tidies up for the Secret Service test, which expects this key to read as null.
    cred("delete", {{"key", "copilot_providers"}});
}

TEST_F(KeychainChannels, JorvKeysOneItemPerScopeAcrossCallsAndProcesses) {
    REQUIRE_SECRET_SERVICE();
    const std::string other(64, 'c');
    // All six calls are sent before the first is awaited, so creators for the same scope overlap.
    std::vector<QCoro::Task<Json>> calls;
    calls.reserve(6);
    for (int i = 0; i < 6; ++i) {
        // Odd calls ask for kScope and even ones for the other scope, so answers[0] belongs to
        // other and answers[1] to kScope.
        calls.push_back(messenger.send(ChannelSide::Interface, "kelto/jorv_keys", "readOrCreate",
                                       {{"scope", i % 2 ? kScope : other}}));
    }
    std::vector<Json> answers;
    answers.reserve(calls.size());
    for (auto& c : calls) answers.push_back(test::await(std::move(c)));
    // Calls for one scope must agree on the whole answer, and the device id must also be the same
    // across scopes: answers[5] equals answers[1], and shares its deviceId with answers[0].
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(answers[i] == answers[i % 2]);
        EXPECT_TRUE(answers[i]["deviceId"] == answers[0]["deviceId"]);
    }
    EXPECT_FALSE(answers[0]["key"] == answers[1]["key"]);
    // Aborting on errors makes a stray character fail the check; the default decoding would skip
    // it.
    const auto key = QByteArray::fromBase64Encoding(QByteArray::fromStdString(answers[1]["key"].get<std::string>()),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(key && key.decoded.size() == 32);
    const QString device = QString::fromStdString(answers[0]["deviceId"].get<std::string>());
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(device.size(), 36);
    EXPECT_EQ(device, device.toLower());

    // A second process races two more of its own.
    const QString helper = QCoreApplication::applicationDirPath() + "/host_test_helper";
    QProcess a, b;
    // Both are started before either is waited for, so they can run at the same time as each
    // other.
    a.start(helper, {"jorv", QString::fromStdString(kScope)});
    b.start(helper, {"jorv", QString::fromStdString(kScope)});
    ASSERT_TRUE(a.waitForFinished(20000) && b.waitForFinished(20000));
    // Built from answers[1], the answer for kScope, which is the scope both helpers are given.
    // Comparing a digest of key and device id shows that the helpers got the same pair without the
    // key appearing in their output.
    const std::string both = answers[1]["key"].get<std::string>() + "|" + answers[1]["deviceId"].get<std::string>();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(both), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(a.readAllStandardOutput().trimmed(), digest);
    EXPECT_EQ(b.readAllStandardOutput().trimmed(), digest);

    const QString service = KeltoJorvKeyProvider::defaultService();
    // Equal answers alone would not rule out leftover duplicates, so the items themselves are
    // counted: one for each scope and one device id shared by both.
    EXPECT_EQ(items(service, "vault_" + QString::fromStdString(kScope)).size(), 1u);
    EXPECT_EQ(items(service, "vault_" + QString::fromStdString(other)).size(), 1u);
    EXPECT_EQ(items(service, "device_id").size(), 1u);
}

// Locking needs a keyring daemon of its own: nothing here can unlock it again
// without a prompt, so the check runs in a child on a fresh bus.
TEST_F(KeychainChannels, LockedKeychainAnswersAtOnceWithoutPrompting) {
    REQUIRE_SECRET_SERVICE();
    QProcess child;
    // Merged so that the failure message and the search for the canary cover standard error too.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // dbus-run-session gives the command a session bus that ends with it, and "--" keeps it from
    // reading what follows as its own options.
    child.start("dbus-run-session", {"--", test::sourceDir() + "/scripts/with-keyring",
                                     QCoreApplication::applicationDirPath() + "/host_test_helper", "locked"});
    // A prompt that nobody answers would show up here as a timeout.
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("locked-canary"));
}
