#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>

#include <atomic>
#include <ctime>
#include <sys/stat.h>

#include "app/accounts/account_storage_identity.h"
#include "app/accounts/local_session_store.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

QStringList siblings(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Local time in UTC for the test's lifetime.
struct ScopedUtc {
    test::ScopedEnv env;
    ScopedUtc() {
        env.set("TZ", "UTC");
        tzset();
    }
    ~ScopedUtc() {
        env.unset("TZ");
        tzset();
    }
};

AccountSession account(const char* id = "acct-1") {
    AccountSession s;
    s.accountId = id;
    s.accessToken = "t";
    return s;
}

struct StoreTest : ::testing::Test {
    test::TempHome home;
    ScopedUtc utc;
    test::ScopedManualClock clock{1'700'000'000'123'456};
    LocalSessionStore store = LocalSessionStore::forAccount(account(), "https://account.zemtrel.com");
    QString path = test::await(store.file());

    void writeSession(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::writeFile(path, bytes);
    }
};

}  // namespace

TEST(AccountProfile, TheKeyOfAFixedIdentity) {
    EXPECT_EQ(AccountStorageIdentity("acct-1", "zemtrel", "https://account.zemtrel.com").key(),
              "7c590f0867f2d8fb406f188eb9d8fad9075a21282d899248413bdbaeb0c73c35");
    EXPECT_THROW(LocalSessionStore::forAccount(account(" "), "https://a.test"), FormatError);
    EXPECT_THROW(test::await(LocalSessionStore::inMemory().file()), StateError);
}

TEST(AccountProfile, SignInAndSaveMakeTheProfileFolder) {
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    ZemtrelAuthService service(AuthStore(&keychain.messenger), AccountServiceSettings::withBaseUrls(standIn.baseUrl()));
    const AccountSession session = test::await(service.signInWithPassword("a@x.test", "pw"));
    LocalSessionStore store = LocalSessionStore::forAccount(session, *session.serverBaseUrl);
    test::await(store.save(LocalSessionState::empty()));

    const QString identity =
        QStringLiteral(R"(["kelto-local-account-v2","zemtrel","http://127.0.0.1:%1","acct-a@x.test"])")
            .arg(standIn.port());
    QProcess sha;
    sha.start("sh", {"-c", "printf %s '" + identity + "' | sha256sum"});
    ASSERT_TRUE(sha.waitForFinished(10'000));
    const QString key = QString::fromLatin1(sha.readAllStandardOutput()).section(' ', 0, 0);
    ASSERT_EQ(key.size(), 64);
    const QString folder = home.file(".local/share/WendrixFlutter/profiles/v2/" + key);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(home.file(".local/share/WendrixFlutter/profiles")), 0700);
    EXPECT_EQ(test::await(store.file()), folder + "/session_state.json");
}

TEST_F(StoreTest, SavesTheGoldenForm) {
    LocalSessionState state = LocalSessionState::empty();
    LocalChatMessage message{
        .author = "你", .text = "你好 \"quoted\" /path", .createdAt = DateTime::now(), .metadata = {{"kind", "user"}}};
    LocalProjectSession project = state.projectSession("p1").copyWith(
        {.messages = QList<LocalChatMessage>{message}, .pinned = true, .title = "Plan"});
    state = state.withProjectSession(project).copyWith(
        {.activeProjectId = "p1",
         .deletedProjectIds = QStringList{"z", "b"},
         .projectGroups = QList<LocalProjectGroup>{{.id = "g", .title = "G"}},
         .recentAttachments = QList<LocalAttachment>{{.path = "/f.png", .mimeType = "image/png"}}});
    clock->advance(1);
    test::await(store.save(state));
    EXPECT_EQ(test::readFile(path),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"activeProjectId\": \"p1\",\n"
              "  \"recentAttachments\": [\n"
              "    {\n"
              "      \"path\": \"/f.png\",\n"
              "      \"mimeType\": \"image/png\"\n"
              "    }\n"
              "  ],\n"
              "  \"projectGroups\": [\n"
              "    {\n"
              "      \"id\": \"g\",\n"
              "      \"title\": \"G\"\n"
              "    }\n"
              "  ],\n"
              "  \"projects\": {\n"
              "    \"p1\": {\n"
              "      \"title\": \"Plan\",\n"
              "      \"messages\": [\n"
              "        {\n"
              "          \"author\": \"你\",\n"
              "          \"text\": \"你好 \\\"quoted\\\" /path\",\n"
              "          \"createdAt\": \"2023-11-14T22:13:20.123456\",\n"
              "          \"metadata\": {\n"
              "            \"kind\": \"user\"\n"
              "          }\n"
              "        }\n"
              "      ],\n"
              "      \"queuedMessages\": [],\n"
              "      \"pinned\": true,\n"
              "      \"recentAttachments\": []\n"
              "    }\n"
              "  },\n"
              "  \"deletedProjectIds\": [\n"
              "    \"b\",\n"
              "    \"z\"\n"
              "  ],\n"
              "  \"updatedAt\": \"2023-11-14T22:13:20.124456\"\n"
              "}\n");
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(siblings(path), QStringList({"session_state.json"}));
    EXPECT_EQ(store.cached()->updatedAt, DateTime::now());
    EXPECT_TRUE(test::await(store.load()) == *store.cached());
}

TEST_F(StoreTest, AFailedSaveLeavesFileAndCache) {
    test::await(store.setActiveProject("p1"));
    const QByteArray before = test::readFile(path);
    const auto cached = store.cached();
    store.setDiskHooks({.beforeReplace = [] { throw FileSystemError("interrupted", QString()); }});
    clock->advance(5);
    EXPECT_THROW(test::await(store.setProjectTitle("p1", "New")), FileSystemError);
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_TRUE(store.cached() == cached);
    EXPECT_EQ(siblings(path), QStringList({"session_state.json"}));
}

TEST_F(StoreTest, LoadsShareOneReadAndRefreshRereads) {
    EXPECT_TRUE(test::await(store.load()).projects.isEmpty());  // no file: empty, nothing written
    EXPECT_FALSE(QFileInfo::exists(path));

    writeSession(R"({"projects": {"a": {"title": "A"}}})");
    // A store that has not loaded yet: the two loads share one read.
    store = LocalSessionStore::forAccount(account(), "https://account.zemtrel.com");
    std::atomic<int> reads = 0;
    store.setDiskHooks({.beforeRead = [&reads] { ++reads; }});
    auto first = store.load();
    auto second = store.load();
    const auto a = test::await(std::move(first));
    const auto b = test::await(std::move(second));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.projects[0].title, "A");

    writeSession(R"({"projects": {"b": {}}})");
    EXPECT_EQ(test::await(store.load()).projects[0].id, "a");  // cached
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(test::await(store.load(true)).projects[0].id, "b");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(modeOf(path), 0600);

    writeSession(" \n\t");
    EXPECT_TRUE(test::await(store.load(true)).projects.isEmpty());
}

TEST_F(StoreTest, BadFilesFailAndStayUntouched) {
    writeSession(R"({"projects": {"keep": {}}})");
    test::await(store.load());
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"[]", "FormatException: Session state root must be a JSON object"},
        {"{\"a\": \"\xff\"}", "FormatException: Invalid UTF-8"},
        {"{not json", "FormatException"},
    };
    for (const Case& c : cases) {
        writeSession(c.bytes);
        try {
            test::await(store.load(true));
            ADD_FAILURE() << c.text.toStdString();
        } catch (const Failure& f) {
            EXPECT_TRUE(f.toString().startsWith(c.text)) << f.toString().toStdString();
        }
        EXPECT_EQ(test::readFile(path), c.bytes);
        EXPECT_EQ(store.cached()->projects[0].id, "keep");
    }
    QFile::remove(path);
    QDir().mkpath(path);
    const int folderMode = modeOf(path);
    EXPECT_THROW(test::await(store.load(true)), FileSystemError);
    EXPECT_EQ(modeOf(path), folderMode);
    EXPECT_EQ(store.cached()->projects[0].id, "keep");
}

TEST_F(StoreTest, RepairsPlaceholderTitlesWithABackup) {
    const QByteArray legacy =
        R"({"projects": {"p": {"title": "任务焦点", "messages": [{"author": "user", "text": "帮我打开计算器"}]}}})";
    writeSession(legacy);
    const auto state = test::await(store.load());
    EXPECT_EQ(state.projects[0].title, "打开计算器");
    EXPECT_TRUE(test::readFile(path).contains("\"title\": \"打开计算器\""));
    EXPECT_TRUE(test::readFile(path).endsWith("}\n"));
    const QString backup = path + ".before-title-repair.1700000000123456.bak";
    EXPECT_EQ(test::readFile(backup), legacy);
    EXPECT_EQ(modeOf(backup), 0600);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(siblings(path),
              QStringList({"session_state.json", "session_state.json.before-title-repair.1700000000123456.bak"}));
}

TEST_F(StoreTest, ARepairRacedByAnotherWriterFailsAndTheNextLoadRepeatsIt) {
    const QByteArray legacy =
        R"({"projects": {"p": {"title": "任务焦点", "messages": [{"author": "user", "text": "帮我打开计算器"}]}}})";
    const QByteArray other = R"({"projects": {"o": {"title": "Other"}}})";
    writeSession(legacy);
    store.setDiskHooks({.beforeReplace = [this, other] { test::writeFile(path, other); }});
    try {
        test::await(store.load());
        ADD_FAILURE() << "the load should fail";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.message(), "Session changed during title recovery; retry load");
        EXPECT_EQ(e.path(), "");
    }
    EXPECT_EQ(test::readFile(path), other);
    EXPECT_FALSE(store.cached());
    const QString firstBackup = "session_state.json.before-title-repair.1700000000123456.bak";
    EXPECT_EQ(siblings(path), QStringList({"session_state.json", firstBackup}));
    EXPECT_EQ(test::readFile(QFileInfo(path).absolutePath() + "/" + firstBackup), legacy);

    store.setDiskHooks({});
    writeSession(legacy);
    clock->advance(1);
    EXPECT_EQ(test::await(store.load()).projects[0].title, "打开计算器");
    EXPECT_EQ(siblings(path), QStringList({"session_state.json", firstBackup,
                                           "session_state.json.before-title-repair.1700000000124456.bak"}));
}

TEST_F(StoreTest, SavesLandInTheOrderIssued) {
    // The first save lingers before its rename, giving a second save that
    // ran beside it the chance to land first.
    QSemaphore secondArrived;
    std::atomic<int> renames = 0;
    store.setDiskHooks({.beforeReplace = [&] {
        if (++renames == 1) {
            secondArrived.tryAcquire(1, 500);
        } else {
            secondArrived.release();
        }
    }});
    const LocalSessionState older = LocalSessionState::empty().copyWith({.activeProjectId = "older"});
    const LocalSessionState newer = LocalSessionState::empty().copyWith({.activeProjectId = "newer"});
    auto first = store.save(older);
    clock->advance(1);  // a temporary name of its own
    auto second = store.save(newer);
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(LocalSessionState::fromJson(parseJson(test::readFile(path))).activeProjectId, "newer");
    EXPECT_EQ(store.cached()->activeProjectId, "newer");

    // A failed save does not hold up the next one.
    store.setDiskHooks({.beforeReplace = [&renames] {
        if (++renames == 3) throw FileSystemError("interrupted", QString());
    }});
    auto failing = store.save(older);
    auto third = store.save(LocalSessionState::empty().copyWith({.activeProjectId = "third"}));
    EXPECT_THROW(test::await(std::move(failing)), FileSystemError);
    test::await(std::move(third));
    EXPECT_EQ(store.cached()->activeProjectId, "third");
    EXPECT_EQ(siblings(path), QStringList({"session_state.json"}));
}

TEST_F(StoreTest, Mutators) {
    test::await(store.setSelectedModel("m0"));
    auto s = test::await(store.setActiveProject("new"));
    EXPECT_EQ(s.activeProjectId, "new");
    EXPECT_EQ(s.projects.last().id, "new");
    EXPECT_EQ(s.projects.last().selectedModel, std::nullopt);
    EXPECT_EQ(s.selectedModel, "m0");

    clock->advance(10);
    s = test::await(store.setProjectTitle("new", "  "));
    EXPECT_EQ(s.projects.last().title, std::nullopt);
    EXPECT_EQ(s.projects.last().updatedAt, DateTime::now());
    s = test::await(store.setSelectedModel("m1"));
    EXPECT_EQ(s.projects.last().selectedModel, "m1");

    s = test::await(store.replaceRecentAttachments("new", {{.path = "/a"}, {.path = "/a"}, {.path = " "}}));
    EXPECT_EQ(s.recentAttachments.size(), 1);
    EXPECT_EQ(s.projects.last().recentAttachments.size(), 1);
    s = test::await(store.setProjectGroup("new", " g "));
    EXPECT_EQ(s.projects.last().groupId, "g");
    s = test::await(store.setProjectGroup("new", "  "));
    EXPECT_EQ(s.projects.last().groupId, "g");
    s = test::await(store.replaceProjectGroups({{.id = ""}, {.id = "g", .title = "G"}}));
    EXPECT_EQ(s.projectGroups.size(), 1);
    s = test::await(store.setProjectMetadata("new", {.pinned = true, .title = "T"}));
    EXPECT_TRUE(s.projects.last().pinned);

    s = test::await(store.removeProject("new"));
    EXPECT_EQ(s.activeProjectId, std::nullopt);
    EXPECT_TRUE(s.projects.isEmpty());
    s = test::await(store.removeProject("unknown"));
    EXPECT_EQ(s.deletedProjectIds, QStringList({"new", "unknown"}));
    EXPECT_TRUE(LocalSessionState::fromJson(parseJson(test::readFile(path))) == *store.cached());

    LocalSessionStore memory = LocalSessionStore::inMemory();
    EXPECT_EQ(test::await(memory.setActiveProject("x")).activeProjectId, "x");
    EXPECT_EQ(test::await(memory.load()).activeProjectId, "x");
}
