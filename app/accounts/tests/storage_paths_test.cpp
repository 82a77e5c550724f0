#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "app/accounts/account_storage_identity.h"
#include "app/accounts/storage_paths.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

TEST(StoragePaths, FollowHomeAndXdgDataHome) {
    test::TempHome home;
    EXPECT_EQ(appDataPath(), home.path() + "/.local/share/WendrixFlutter");
    EXPECT_EQ(appDataEntry("preferences.json"), home.path() + "/.local/share/WendrixFlutter/preferences.json");
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(appDataPath(), "/srv/data/WendrixFlutter");
    env.set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(appDataPath(), home.path() + "/.local/share/WendrixFlutter");
}

TEST(StoragePaths, WithoutHomeTheHomeComesFromThePasswordDatabase) {
    test::ScopedEnv env;
    env.unset("HOME").unset("XDG_DATA_HOME");
    const auto home = homeFolder();
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->startsWith("/tmp"));
    EXPECT_EQ(appDataPath(), *home + "/.local/share/WendrixFlutter");
    EXPECT_TRUE(homeStorePath("workspace").startsWith(*home + "/."));
    env.set("HOME", "   ");
    EXPECT_EQ(homeFolder(), home);
}

TEST(StoragePaths, CurrentOrEarlierPrefersTheNewerExistingPlace) {
    test::TempHome home;
    EXPECT_EQ(defaultWorkspacePath(), home.path() + "/.kelto/app/workspace");
    QDir().mkpath(home.file(".wendrix_flutter/workspace"));
    EXPECT_EQ(defaultWorkspacePath(), home.path() + "/.wendrix_flutter/workspace");
    QDir().mkpath(home.file(".kelto/app/workspace"));
    EXPECT_EQ(defaultWorkspacePath(), home.path() + "/.kelto/app/workspace");
    EXPECT_EQ(defaultWorkspacePath(QString("/p/profiles/v2/x/session_state.json")), "/p/profiles/v2/x/workspace");
    EXPECT_EQ(sessionFileSpacePath("/p/a/session_state.json"), "/p/a/file-space");

    EXPECT_EQ(projectViewFolder("/r"), "/r/.kelto/project");
    QDir().mkpath(home.file("proj/.wendrix"));
    EXPECT_EQ(projectViewFolderRelative(home.file("proj")), ".wendrix");
}

TEST(StoragePaths, DefaultWorkspaceRecognised) {
    test::TempHome home;
    const QString key(64, 'a');
    const std::pair<QString, bool> cases[] = {
        {home.path() + "/.kelto/app/workspace/", true},
        {"/x/WendrixFlutter/profiles/v2/" + key + "/workspace/", true},
        {"/x/WendrixFlutter/profiles/v2/" + key + "/workspace/inner", false},
        {"/x/WendrixFlutter/accounts/bob/workspace", true},
        {"C:\\u\\WendrixFlutter\\accounts\\bob\\workspace\\", true},
        {"/x/WendrixFlutter/profiles/v2/" + key.left(63) + "/workspace", false},
        {"/x/WendrixFlutter/accounts/bob/workspace\n", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(isDefaultWorkspacePath(path), expected) << path.toStdString();
}

TEST(StoragePaths, ExtensionsPathOwnerRules) {
    test::TempHome home;
    EXPECT_EQ(homeExtensionsPath(), home.path() + "/.kelto/extensions");
    const QString owner(64, 'f');
    EXPECT_EQ(homeExtensionsPath(owner), home.path() + "/.kelto/extensions/accounts/" + owner);
    for (const QString& bad : {QString(64, 'F'), QString(63, 'a'), QString("../x")}) {
        try {
            homeExtensionsPath(bad);
            FAIL() << bad.toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), "invalid_extension_owner");
        }
    }
}

TEST(StoragePaths, RestrictFileToCurrentUser) {
    test::TempHome home;
    const QString path = home.file("state.json");
    test::writeFile(path, "{}");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    restrictFileToCurrentUser(path);
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    try {
        restrictFileToCurrentUser(home.file("missing"));
        FAIL();
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.message(), "Unable to restrict persisted state file permissions");
        EXPECT_EQ(e.path(), home.file("missing"));
    }
}

TEST(AccountStorageIdentity, CanonicalServer) {
    EXPECT_EQ(canonicalAccountServer("  HTTPS://Auth.Example.COM:443/api/v1/// "), "https://auth.example.com/api/v1");
    EXPECT_EQ(canonicalAccountServer("https://auth.example.com:8443/"), "https://auth.example.com:8443");
    EXPECT_EQ(canonicalAccountServer("http://127.0.0.1:80/a/../b/./c"), "http://127.0.0.1/b/c");
    EXPECT_EQ(canonicalAccountServer("http://localhost:8080"), "http://localhost:8080");
    for (const char* bad : {"ftp://example.com", "https://user@example.com", "https://example.com/?q=1",
                            "https://example.com/#f", "https:///path", "not a url", "", "https://@example.com"}) {
        EXPECT_THROW(canonicalAccountServer(bad), FormatError) << bad;
    }
}

TEST(AccountStorageIdentity, KeyIsTheDigestOfTheFixedJsonArray) {
    const AccountStorageIdentity id("acc-1", "zemtrel", "https://Auth.Example.com/");
    EXPECT_EQ(id.server(), "https://auth.example.com");
    const QByteArray text = R"(["kelto-local-account-v2","zemtrel","https://auth.example.com","acc-1"])";
    EXPECT_EQ(id.key(), QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    // Pinned: `printf %s '<text above>' | sha256sum`.
    EXPECT_EQ(id.key(), "36efb8e503af3e812c182b12dc36fbd6f08924c04f1e010afcea8e7dd876a9df");
    EXPECT_EQ(AccountStorageIdentity("acc-1", "zemtrel", "https://AUTH.example.com").key(), id.key());
    EXPECT_NE(AccountStorageIdentity("acc-2", "zemtrel", "https://auth.example.com").key(), id.key());
    EXPECT_NE(AccountStorageIdentity("acc-1", "other", "https://auth.example.com").key(), id.key());
    // Non-ASCII is written as itself, quotes and controls escaped.
    const AccountStorageIdentity odd("用户\"\n", "p", "https://a.b");
    const QByteArray oddText = "[\"kelto-local-account-v2\",\"p\",\"https://a.b\",\"\xE7\x94\xA8\xE6\x88\xB7\\\"\\n\"]";
    EXPECT_EQ(odd.key(), QCryptographicHash::hash(oddText, QCryptographicHash::Sha256).toHex());
    try {
        [[maybe_unused]] const AccountStorageIdentity blank(" ", "p", "https://a.b");
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "Missing account storage identity");
    }
    EXPECT_THROW(AccountStorageIdentity("a", "p", "ftp://a.b"), FormatError);
}
