/*
 * Checks that a configuration is written to disk in a private temporary folder, and that the
 * folder is gone after close or a failed creation. Tests steer creation through an Environment,
 * whose root and `protect` hook can be replaced, or through TMPDIR when no root is given. Each
 * test uses its own root, where leftovers then looks for snapshot folders that remain. The run
 * access test reaches the same snapshots through the RunMcpAccess interface.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/extensions/mcp_failure.h"
#include "app/extensions/mcp_run_access.h"
#include "app/extensions/mcp_snapshot.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// A failed stat gives -1, which equals no mode, so a missing path fails the comparison. The mask
// keeps the setuid, setgid and sticky bits, so an unexpected one shows up too.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// The umask belongs to the whole process, so the old one must come back even when a test leaves
// early; the destructor sees to that.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

McpConfiguration sample() {
    return McpConfiguration::parse(
        R"([{"server_id":"a","command":"x","env":{"TOKEN":"t-secret"},"enabled":false},{"server_id":"b","url":"https://b.example"}])");
}

QStringList leftovers(const QString& root) {
    return QDir(root).entryList({QString(McpSnapshot::kFolderPrefix) + "*"},
                                QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

TEST(McpSnapshot, PrivateFromCreationEvenUnderAnOpenUmask) {
    QTemporaryDir root;
    test::ScopedEnv env;
    env.set("TMPDIR", QFile::encodeName(root.path()));
    // A umask of 0 takes nothing away from the modes requested at creation. Under 077, a folder
    // requested with 0777 would come out as 0700 and the mistake would pass unnoticed.
    const ScopedUmask umask(0);
    const auto configuration = sample();

    // With the mode changes taken out, what creation itself gives is private.
    McpSnapshot::Environment noChmod;
    // Claims success without changing a mode, so the 0700 and 0600 below can come only from
    // creation.
    noChmod.protect = [](const QString&, int) { return true; };
    const McpSnapshot bare = test::await(McpSnapshot::create(configuration, noChmod));
    EXPECT_TRUE(QFileInfo(bare.directory()).fileName().startsWith("kelto-mcp-flutter-"));
    EXPECT_EQ(QFileInfo(bare.directory()).absolutePath(), QFileInfo(root.path()).absoluteFilePath());
    EXPECT_EQ(bare.path(), bare.directory() + "/mcp.json");
    EXPECT_EQ(modeOf(bare.directory()), 0700);
    EXPECT_EQ(modeOf(bare.path()), 0600);
    // The whole configuration, switched-off connections included.
    EXPECT_EQ(test::readFile(bare.path()), configuration.encoded());

    const McpSnapshot snapshot = test::await(McpSnapshot::create(configuration));
    EXPECT_NE(snapshot.directory(), bare.directory());
    EXPECT_EQ(modeOf(snapshot.directory()), 0700);
    EXPECT_EQ(modeOf(snapshot.path()), 0600);

    test::await(bare.close());
    test::await(snapshot.close());
    EXPECT_FALSE(QFileInfo::exists(bare.directory()));
    EXPECT_FALSE(QFileInfo::exists(snapshot.directory()));
    test::await(snapshot.close());  // already gone: nothing to do
    EXPECT_TRUE(leftovers(root.path()).isEmpty());
}

TEST(McpSnapshot, CloseRemovesWhateverTheFolderHolds) {
    QTemporaryDir root;
    McpSnapshot::Environment in{root.path(), {}};
    const McpSnapshot snapshot = test::await(McpSnapshot::create(McpConfiguration::empty(), in));
    // Nested content makes a plain folder removal fail, so close has to delete recursively rather
    // than just drop mcp.json.
    QDir(snapshot.directory()).mkpath("runtime/cache");
    test::writeFile(snapshot.directory() + "/runtime/cache/x", "1");
    test::await(snapshot.close());
    EXPECT_TRUE(leftovers(root.path()).isEmpty());
}

TEST(McpSnapshot, AFailedProtectionLeavesNothingBehind) {
    QTemporaryDir root;
    for (const int failingMode : {0700, 0600}) {
        SCOPED_TRACE(failingMode);
        McpSnapshot::Environment in;
        in.temporaryRoot = root.path();
        // With 0700 refused, the folder step fails. With 0600 refused, the folder step passes and
        // the file step fails, when there is already a folder to clean up.
        in.protect = [failingMode](const QString&, int mode) { return mode != failingMode; };
        try {
            (void)test::await(McpSnapshot::create(sample(), in));
            ADD_FAILURE() << "created";
        } catch (const McpFailure& e) {
            EXPECT_EQ(e.message(), "无法保护临时工具配置。");
        }
        EXPECT_TRUE(leftovers(root.path()).isEmpty());
    }

    // Other file-system failures are passed on as they are.
    McpSnapshot::Environment missing{root.path() + "/no/such/folder", {}};
    EXPECT_THROW((void)test::await(McpSnapshot::create(sample(), missing)), FileSystemError);
}

TEST(McpRunAccess, AdaptsATaskAccessForTheRun) {
    QTemporaryDir root;
    bool current = true;
    const auto configuration = sample();
    // Accepts the folder's 0700 and refuses the file's 0600, so creation fails halfway.
    McpSnapshot::Environment failing{root.path(), [](const QString&, int mode) { return mode != 0600; }};
    const McpRunAccess failingAccess(McpTaskAccess{configuration, [&] { return current; }}, failing);
    // Both accesses read `current` by reference, so it must outlive them; flipping it later shows
    // that isCurrent asks anew.
    const std::shared_ptr<RunMcpAccess> access =
        makeRunMcpAccess(McpTaskAccess{configuration, [&] { return current; }});

    EXPECT_EQ(access->fingerprint(), configuration.fingerprint());
    // Connection a is switched off in sample() and is still reported. Ids are compared
    // case-sensitively, so A is unknown.
    EXPECT_TRUE(access->hasConnection("a"));
    EXPECT_TRUE(access->hasConnection("b"));
    EXPECT_FALSE(access->hasConnection("c"));
    EXPECT_FALSE(access->hasConnection("A"));
    EXPECT_EQ(access->redact("env t-secret"), "env [已隐藏]");
    EXPECT_EQ(access->redactEvent(Json{{"type", "error"}, {"message", "t-secret"}}),
              (Json{{"type", "error"}, {"message", "[已隐藏]"}}));
    EXPECT_TRUE(access->isCurrent());
    current = false;
    EXPECT_FALSE(access->isCurrent());
    EXPECT_TRUE(McpRunAccess(McpTaskAccess::none()).isCurrent());
    EXPECT_TRUE(McpRunAccess(McpTaskAccess{}).isCurrent());

    test::ScopedEnv env;
    // `access` was made without an Environment, so TMPDIR must point at the root before
    // createSnapshot, or the snapshot would be created where leftovers does not look.
    env.set("TMPDIR", QFile::encodeName(root.path()));
    std::unique_ptr<RunMcpSnapshot> snapshot = test::await(access->createSnapshot());
    EXPECT_EQ(test::readFile(snapshot->path()), configuration.encoded());
    test::await(snapshot->close());
    test::await(snapshot->close());
    EXPECT_FALSE(QFileInfo::exists(snapshot->path()));

    // The run catches the shared failure base without knowing McpFailure.
    try {
        (void)test::await(static_cast<const RunMcpAccess&>(failingAccess).createSnapshot());
        ADD_FAILURE();
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(), "无法保护临时工具配置。");
    }
    EXPECT_TRUE(leftovers(root.path()).isEmpty());
}

TEST(McpSnapshot, ARefusedConfigurationLeavesTheOldOneAndNoSnapshot) {
    QTemporaryDir root;
    test::ScopedEnv env;
    env.set("TMPDIR", QFile::encodeName(root.path()));
    const auto configuration = sample();
    const QByteArray before = configuration.encoded();
    // A URL with user name and password, a server_id used twice, and text that is not JSON.
    const QString refused[] = {
        R"([{"server_id":"a","url":"https://u:p@example.com"}])",
        R"({"servers":[{"server_id":"a","command":"x"},{"server_id":"a","command":"y"}]})",
        "not json",
    };
    for (const auto& text : refused) {
        try {
            const auto parsed = McpConfiguration::parse(text);
            (void)test::await(McpSnapshot::create(parsed));
            ADD_FAILURE() << text.toStdString();
        } catch (const McpFailure&) {
        }
    }
    EXPECT_THROW((void)configuration.withConnection(Json{{"server_id", "c"}, {"command", ""}}), McpFailure);
    // sample() brings ids a and b, which are both present already, and the import is refused as a
    // whole.
    EXPECT_THROW((void)configuration.importing(sample()), McpFailure);
    EXPECT_EQ(configuration.encoded(), before);
    EXPECT_TRUE(leftovers(root.path()).isEmpty());

    const McpSnapshot snapshot = test::await(McpSnapshot::create(configuration));
    EXPECT_EQ(test::readFile(snapshot.path()), before);
    test::await(snapshot.close());
}
