// The driver installer on a temporary applications folder with both
// stand-ins: the release server over HTTPS and signed bundles of the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/kelto_driver_install.h"
#include "tools/kelto_tool_json.h"
#include "tools/tests/driver_test_support.h"

using namespace kelto;
using namespace kelto::test;

namespace {

// The archive's name without its suffix, and also the folder the application sits in once
// unpacked; staged() builds its paths from it.
const QString kTop = QStringLiteral("cua-driver-rs-0.26.1-darwin-universal");

// Turns a thrown Failure into its code so that a refusal can be compared in one line. "none" means
// that nothing was thrown. An exception of another type passes through and fails the test.
template <typename F>
QString codeOf(F f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.code();
    }
    return QStringLiteral("none");
}

int modeOf(const QString& path) {
    struct stat st {};
    // -1 for a missing path cannot equal a real mode, so a file that was not made fails the
    // comparison. lstat gives the mode of the entry itself and does not follow a link.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

QString state(const Json& answer) { return jsonToQString(answer.value("state", std::string())); }

// A copy of sleep(1) at `path`, running until the child is destroyed.
std::unique_ptr<Child> startAt(const QString& path, const QStringList& arguments = {"30"}) {
    QDir().mkpath(QFileInfo(path).path());
    // An executable that is already there is run as it is. Copying sleep over the one in an
    // installed bundle would break the bundle's signature.
    if (!QFileInfo::exists(path)) QFile::copy("/bin/sleep", path);
    auto child = std::make_unique<Child>(path, arguments);
    // Until the child has executed its program, its /proc entry may still name the test's own
    // executable, and a check for a running driver would miss it. Both sides are made canonical
    // because the path may lead through a link.
    spinUntil([&] {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(child->processId())).canonicalFilePath() ==
               QFileInfo(path).canonicalFilePath();
    });
    return child;
}

class DriverInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Unlike the zero-filled archive of the download tests, this one can be unpacked and
        // verified.
        s_server = new ReleaseServer(outsideDriver(kTop + ".tar.gz"));
        s_configuration = new KeltoDriverDownload::Configuration(s_server->configuration(nullptr));
    }
    static void TearDownTestSuite() {
        delete s_configuration;
        delete s_server;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server->started());
        // With an empty key, begin reports an unsupported platform and verification refuses every
        // bundle. Stopping here names the cause instead.
        ASSERT_EQ(publisherKey().size(), 32);
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            m_env.unset(name);
        }
        s_server->script(Json::object());
        // The path is resolved first because the installer refuses a root that is a link. The
        // folder is not created here: the first inspection is expected to do that.
        m_root = QDir(m_dir.path()).canonicalPath() + "/Applications";
        // Comes last because make() passes m_root on.
        m_installer = make();
    }

    // Builds another installer on the same root. Tests use it beside m_installer to play a second
    // installer, or after a reset to play a restart that finds what the first one left on disk.
    std::unique_ptr<KeltoDriverInstall> make() {
        KeltoDriverInstall::Seams seams;
        seams.download = *s_configuration;
        // The shared configuration is copied and then given this test's clock, as the clock does
        // not outlive the test.
        seams.download->clock = &*m_clock;
        seams.publisherKey = publisherKey();
        // Reads m_free when the installer asks, so a test can change the free space after the
        // installer has been made.
        seams.freeBytes = [this](const QString&) { return m_free; };
        return std::make_unique<KeltoDriverInstall>(m_root, KeltoDriverInstall::Running{}, seams);
    }

    QString app() const { return m_root + "/CuaDriver.app"; }
    QString backup() const { return m_root + "/.kelto-cua-backup"; }
    // Serves both kinds of staging: the folder of a first installation and the backup folder,
    // which an upgrade uses as its staging.
    QString staged(const QString& staging) const { return staging + "/" + kTop + "/CuaDriver.app"; }

    void installOld() {
        QDir().mkpath(m_root);
        ASSERT_TRUE(copyTree(outsideDriver("0.2.0/CuaDriver.app"), app()));
    }

    // Downloads and waits for the final phase.
    Json downloadAll(KeltoDriverInstall& installer, const QString& lease) {
        installer.download(lease);
        Json status;
        // Stops at a failed or cancelled phase as well, so a broken download shows its status at
        // once and does not run into the waiting limit.
        EXPECT_TRUE(spinUntil([&] {
            // False asks for the status alone; true would also cancel the download.
            status = installer.downloadStatus(lease, false);
            const std::string phase = status.value("phase", std::string());
            return phase == "complete" || phase == "failed" || phase == "cancelled";
        }));
        return status;
    }

    // The caller's unpacking step.
    bool unpack(const QString& staging) {
        ChildOptions options;
        // The environment is built from nothing, so variables of the machine, such as tar options,
        // cannot change how the archive is unpacked.
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("LANG", "en_US.UTF-8");
        options.environment = environment;
        // Names the application as the one member to extract, so anything else in the archive
        // stays packed.
        Child tar("/usr/bin/tar", {"-xzf", staging + "/driver.tar.gz", "-C", staging, kTop + "/CuaDriver.app"},
                  options);
        const ChildResult result = tar.wait(60000);
        // Both are needed: a tar that is still running after 60 seconds has no exit code worth
        // reading.
        return result.finished && result.exitCode == 0;
    }

    Json receipt() const { return parseJson(readFile(backup() + "/receipt.json")); }

    static inline ReleaseServer* s_server = nullptr;
    static inline KeltoDriverDownload::Configuration* s_configuration = nullptr;
    ScopedEnv m_env;
    ScopedManualClock m_clock;
    QTemporaryDir m_dir;
    QString m_root;
    // 1 << 40 bytes, one tebibyte, is far above what begin asks for. An empty value stands for
    // free space that could not be determined.
    std::optional<quint64> m_free = 1ull << 40;
    // Declared last so that it is destroyed first, while the clock, the free-space value and the
    // temporary folder it works with still exist.
    std::unique_ptr<KeltoDriverInstall> m_installer;
};

}  // namespace

TEST_F(DriverInstall, FirstInstallationEndToEnd) {
    KeltoDriverInstall& installer = *m_installer;
    // A fresh account: the root is made, private, and reads "missing".
    EXPECT_EQ(installer.inspect(), (Json{{"state", "missing"},
                                         {"installedVersion", ""},
                                         {"backupVersion", ""},
                                         {"running", false},
                                         {"busy", false}}));
    EXPECT_EQ(modeOf(m_root), 0700);

    // False asks for a first installation, true for an upgrade. The lease returned here must be
    // given to every later step up to finish.
    const Json begun = installer.begin(false);
    const QString lease = jsonToQString(begun.value("lease", std::string()));
    const QString staging = jsonToQString(begun.value("staging", std::string()));
    // The lease is a UUID in upper case without braces, and it becomes part of the staging
    // folder's name.
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(lease).hasMatch());
    EXPECT_EQ(staging, m_root + "/.kelto-cua-install-" + lease);
    EXPECT_EQ(modeOf(staging), 0700);
    EXPECT_EQ(installer.inspect().value("busy", false), true);
    // One lease at a time: a second begin is refused until finish. The next line shows that a
    // valid lease has no download status before download was called.
    EXPECT_EQ(codeOf([&] { installer.begin(false); }), "driver_install_busy");
    EXPECT_EQ(codeOf([&] { installer.downloadStatus(lease, false); }), "driver_install_lease_invalid");

    const Json done = downloadAll(installer, lease);
    EXPECT_EQ(done.value("phase", std::string()), "complete");
    EXPECT_EQ(done.value("received", 0), s_configuration->bytes);
    EXPECT_EQ(modeOf(staging + "/driver.tar.gz"), 0600);
    // A lease downloads once; even after completion a second call is refused as busy.
    EXPECT_EQ(codeOf([&] { installer.download(lease); }), "driver_install_busy");
    // Unpacking is left to the caller between download and publish. The installer then verifies
    // what it finds at the staged path.
    ASSERT_TRUE(unpack(staging));
    EXPECT_EQ(installer.publish(lease), app());
    // Removes the staging folder and ends the lease, so using the same lease again below is
    // invalid.
    installer.finish(lease);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(installer.inspect(), (Json{{"state", "current"},
                                         {"installedVersion", "0.26.1"},
                                         {"backupVersion", ""},
                                         {"running", false},
                                         {"busy", false}}));
    // The two kinds of begin fail differently here: a first installation finds the place taken,
    // while an upgrade finds nothing newer to install.
    EXPECT_EQ(codeOf([&] { installer.begin(false); }), "driver_install_already_present");
    EXPECT_EQ(codeOf([&] { installer.begin(true); }), "driver_upgrade_unavailable");
    EXPECT_EQ(codeOf([&] { installer.finish(lease); }), "driver_install_lease_invalid");

    // The driver running from inside the bundle is seen.
    auto driver = startAt(app() + "/Contents/MacOS/cua-driver", {});
    EXPECT_EQ(installer.inspect().value("running", false), true);
}

TEST_F(DriverInstall, UpgradeBackupAndRestore) {
    installOld();
    KeltoDriverInstall& installer = *m_installer;
    EXPECT_EQ(state(installer.inspect()), "upgrade_available");
    // Device and inode number identify the installed folder itself. They survive a rename within
    // one file system, whereas a copy gets a new inode, so the receipt can tell which of the two
    // folders is which.
    const QString oldId = [&] {
        struct stat st {};
        ::lstat(QFile::encodeName(app()).constData(), &st);
        return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }();

    const Json begun = installer.begin(true);
    const QString lease = jsonToQString(begun.value("lease", std::string()));
    // An upgrade stages inside the backup folder. After the swap the old application therefore
    // already lies where a restore looks for it.
    EXPECT_EQ(jsonToQString(begun.value("staging", std::string())), backup());
    EXPECT_EQ(modeOf(backup()), 0700);
    EXPECT_EQ(modeOf(backup() + "/lease.lock"), 0600);
    EXPECT_EQ(modeOf(backup() + "/receipt.json"), 0600);
    const QByteArray written = readFile(backup() + "/receipt.json");
    // The receipt must be exactly the encoder's own form: parsing and encoding it again gives the
    // same bytes.
    EXPECT_EQ(written, tooljson::encode(receipt()));
    EXPECT_EQ(receipt(), (Json{{"lease", qStringToJson(lease)}, {"old", qStringToJson(oldId)}, {"schema", "1"}}));
    // Meanwhile another installer sees the upgrade under way.
    const Json seen = make()->inspect();
    EXPECT_EQ(state(seen), "incomplete");
    EXPECT_EQ(seen.value("busy", false), true);

    EXPECT_EQ(downloadAll(installer, lease).value("phase", std::string()), "complete");
    ASSERT_TRUE(unpack(backup()));
    // Must be read before publish: the swap moves this folder to the installed place and leaves
    // the old application at the staged path.
    const QString newId = [&] {
        struct stat st {};
        ::lstat(QFile::encodeName(staged(backup())).constData(), &st);
        return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }();
    EXPECT_EQ(installer.publish(lease), app());
    // Publishing adds the new folder's identity to the receipt. The missing "new" before that is
    // what marks an upgrade that has not swapped.
    EXPECT_EQ(receipt().value("new", std::string()), newId.toStdString());
    installer.finish(lease);

    const Json upgraded = installer.inspect();
    EXPECT_EQ(upgraded, (Json{{"state", "backup_available"},
                              {"installedVersion", "0.26.1"},
                              {"backupVersion", "0.2.0"},
                              {"running", false},
                              {"busy", false}}));
    // The argument is the version the caller expects in the backup. It holds 0.2.0 at this point,
    // so asking for 0.26.1 is taken as a changed target and nothing is moved.
    EXPECT_EQ(codeOf([&] { installer.restoreBackup("0.26.1"); }), "driver_upgrade_target_changed");
    // After a finished swap the backup folder holds the old application, so it is not thrown away
    // as an incomplete upgrade.
    EXPECT_EQ(codeOf([&] { installer.discardIncomplete(); }), "driver_upgrade_recovery_required");
    EXPECT_EQ(codeOf([&] { installer.begin(true); }), "driver_upgrade_unavailable");

    EXPECT_EQ(installer.restoreBackup("0.2.0"), "0.2.0");
    const Json restored = installer.inspect();
    EXPECT_EQ(jsonToQString(restored.value("installedVersion", std::string())), "0.2.0");
    EXPECT_EQ(jsonToQString(restored.value("backupVersion", std::string())), "0.26.1");
    EXPECT_EQ(state(restored), "backup_available");
    // The installed application is old again, so an upgrade would have something to do; now the
    // existing backup is what prevents it, hence another code than before the restore.
    EXPECT_EQ(codeOf([&] { installer.begin(true); }), "driver_upgrade_backup_exists");
    // Restores go both ways; the receipt stays as the upgrade wrote it.
    EXPECT_EQ(installer.restoreBackup("0.26.1"), "0.26.1");
    EXPECT_EQ(receipt().value("new", std::string()), newId.toStdString());

    // A running backup application blocks a restore.
    auto driver = startAt(staged(backup()) + "/Contents/MacOS/cua-driver", {});
    EXPECT_EQ(installer.inspect().value("running", false), true);
    EXPECT_EQ(codeOf([&] { installer.restoreBackup("0.2.0"); }), "driver_upgrade_running");
}

TEST_F(DriverInstall, AnUpgradeThatNeverSwappedIsDiscarded) {
    installOld();
    m_installer->begin(true);
    // The process stops before the swap.
    m_installer.reset();
    // The new installer knows nothing of the old lease and has to judge the upgrade by the folder
    // and receipt on disk.
    m_installer = make();
    EXPECT_EQ(state(m_installer->inspect()), "incomplete");
    EXPECT_FALSE(receipt().contains("new"));
    // Allowed because the receipt has no "new": the installed application was not moved, and
    // removing the backup folder loses only staged files. The state afterwards is the one before
    // begin.
    m_installer->discardIncomplete();
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_EQ(state(m_installer->inspect()), "upgrade_available");
}

TEST_F(DriverInstall, UntrustedBackupFoldersNeedRecovery) {
    installOld();
    // Leaves an upgrade on disk that would read as incomplete and could be discarded. Each case
    // then spoils one detail of it.
    m_installer->begin(true);
    m_installer.reset();
    m_installer = make();
    // Kept so that the loop can put the receipt back after each case.
    const QByteArray good = readFile(backup() + "/receipt.json");
    const auto rewrite = [&](const QByteArray& bytes) {
        QFile::remove(backup() + "/receipt.json");
        writeFile(backup() + "/receipt.json", bytes);
    };
    // The padded receipt takes size - 1 bytes, then 4096 - size spaces, then the brace: 4096 in
    // total. With 150 bytes that is 149 + 3946 + 1. The spaces stand before the closing brace, so
    // it stays valid JSON and its length alone is refused.
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"backup folder 0755", [&] { ::chmod(QFile::encodeName(backup()).constData(), 0755); }},
        {"receipt of 4096 bytes",
         [&] { rewrite(good.left(good.size() - 1) + QByteArray(4096 - good.size(), ' ') + "}"); }},
        {"schema 2", [&] { rewrite(QByteArray(good).replace("\"schema\":\"1\"", "\"schema\":\"2\"")); }},
        {"no old",
         [&] {
             Json r = parseJson(good);
             r.erase("old");
             rewrite(tooljson::encode(r));
         }},
        {"a lease that is no UUID",
         [&] {
             Json r = parseJson(good);
             r["lease"] = "lease";
             rewrite(tooljson::encode(r));
         }},
        {"a value that is no string",
         [&] {
             // An unknown key is enough to refuse the receipt when its value is not a string.
             Json r = parseJson(good);
             r["extra"] = 1;
             rewrite(tooljson::encode(r));
         }},
        {"no receipt", [&] { QFile::remove(backup() + "/receipt.json"); }},
    };
    for (const Case& c : cases) {
        c.change();
        // Inspection throws rather than giving a state, and discarding is refused as well, so a
        // folder that cannot be explained is not deleted.
        EXPECT_EQ(codeOf([&] { m_installer->inspect(); }), "driver_upgrade_recovery_required") << c.name;
        EXPECT_EQ(codeOf([&] { m_installer->discardIncomplete(); }), "driver_upgrade_recovery_required") << c.name;
        ::chmod(QFile::encodeName(backup()).constData(), 0700);
        // Restores the receipt, as the line above restores the mode, so that the next case starts
        // from a good folder.
        rewrite(good);
    }
    // A receipt of 4095 bytes is still read.
    rewrite(good.left(good.size() - 1) + QByteArray(4095 - good.size(), ' ') + "}");
    // One byte below the refused 4096, so the largest receipt accepted is 4095 bytes.
    EXPECT_EQ(state(m_installer->inspect()), "incomplete");
    // Folders that match no expected pair.
    ASSERT_TRUE(copyTree(outsideDriver("0.2.0/CuaDriver.app"), app() + ".new"));
    // The copy was made while the original still existed, so it has another inode. Contents and
    // version are the same, yet the folder no longer matches the "old" identity in the receipt.
    QDir(app()).removeRecursively();
    ASSERT_TRUE(QDir().rename(app() + ".new", app()));
    EXPECT_EQ(codeOf([&] { m_installer->inspect(); }), "driver_upgrade_recovery_required");
}

TEST_F(DriverInstall, AHeldBackupLockReadsBusy) {
    installOld();
    m_installer->begin(true);
    // Destroying the installer gives up its own lock; otherwise the flock below would fail.
    m_installer.reset();
    m_installer = make();
    // flock belongs to the open file and not to the process, so this separate descriptor shuts out
    // the installer although both run in the same process.
    const int fd = ::open(QFile::encodeName(backup() + "/lease.lock").constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a held lock fail at once, where a plain request would hang the test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Json seen = m_installer->inspect();
    EXPECT_EQ(state(seen), "incomplete");
    EXPECT_EQ(seen.value("busy", false), true);
    // Inspecting works without the lock and merely reports it, but discarding changes the folder
    // and needs it.
    EXPECT_EQ(codeOf([&] { m_installer->discardIncomplete(); }), "driver_install_busy");
    ::close(fd);
    // Closing the descriptor released the lock. The default is true, so a missing key would fail
    // here.
    EXPECT_EQ(m_installer->inspect().value("busy", true), false);
}

TEST_F(DriverInstall, BundlesAreVerified) {
    const QString dir = m_dir.path();
    const QString exe = program("kelto-cua-driver");
    const QString key = outsideDriver("publisher.pem");
    // A second key pair, for a bundle that is properly signed but by somebody else.
    ASSERT_TRUE(driverBundle({"keygen", dir + "/other.pem", dir + "/other.hex"}));
    // Key and version are filled in only where the caller gave none, so each bundle below differs
    // from the good one in the option named in its case.
    const auto made = [&](const QString& name, QStringList options) {
        options << "--executable" << exe << "--out" << dir + "/" + name;
        if (!options.contains("--key")) options << "--key" << key;
        if (!options.contains("--version"))
            options << "--version"
                    << "0.26.1";
        EXPECT_TRUE(driverBundle(QStringList{"make"} + options)) << name.toStdString();
        return dir + "/" + name + "/CuaDriver.app";
    };
    const QByteArray publisher = publisherKey();
    const auto verdict = [&](const QString& bundle) {
        // "none" means verified. The version is compared inside, so a bundle accepted with the
        // wrong version fails too.
        return codeOf([&] { EXPECT_EQ(KeltoDriverInstall::verifiedVersion(bundle, publisher), "0.26.1"); });
    };
    const QString good = made("good", {});
    EXPECT_EQ(verdict(good), "none");
    // The earlier release is accepted as well, which restoring a backup depends on. Release 0.3.0
    // is refused below although it is signed with the right key.
    EXPECT_EQ(KeltoDriverInstall::verifiedVersion(outsideDriver("0.2.0/CuaDriver.app"), publisher), "0.2.0");
    EXPECT_EQ(codeOf([&] { KeltoDriverInstall::verifiedVersion(good, QByteArray()); }),
              "driver_install_component_invalid");

    // Signing again after a change makes the signature match the contents, so a refusal must come
    // from the rule on links, special files or property lists and not from a broken seal.
    const auto resign = [&](const QString& bundle) { EXPECT_TRUE(driverBundle({"sign", "--key", key, bundle})); };
    const auto copyOfGood = [&](const QString& name) {
        QString copy = dir + "/" + name;
        EXPECT_TRUE(copyTree(good, copy));
        return copy;
    };
    // The bundles are built while the array is initialised, so they all exist before the first one
    // is checked.
    struct Case {
        const char* name;
        QString bundle;
    } refused[] = {
        {"another publisher", made("publisher", {"--key", dir + "/other.pem"})},
        {"another signed identifier", made("identifier", {"--identifier", "com.other.driver"})},
        {"another bundle identifier", made("plist", {"--plist-identifier", "com.other.driver"})},
        {"another release", made("release", {"--version", "0.3.0"})},
        {"another executable", made("executable", {"--executable-name", "other-driver"})},
        {"a path through a link",
         [&] {
             // The link leads to the good bundle, so the path itself is what gets refused.
             QFile::link(good, dir + "/linked.app");
             return dir + "/linked.app";
         }()},
        {"a file added after signing",
         [&] {
             QString copy = copyOfGood("added.app");
             writeFile(copy + "/Contents/MacOS/helper", "#!/bin/sh\n");
             return copy;
         }()},
        {"a file changed after signing",
         [&] {
             QString copy = copyOfGood("changed.app");
             QFile file(copy + "/Contents/MacOS/cua-driver");
             // A single appended byte is enough to make the file differ from what was signed.
             file.open(QIODevice::Append);
             file.write("x");
             return copy;
         }()},
        {"a file removed after signing",
         [&] {
             QString copy = copyOfGood("removed.app");
             QFile::remove(copy + "/Contents/Resources/README.txt");
             return copy;
         }()},
        {"a signed link out of the bundle",
         [&] {
             QString copy = copyOfGood("linkout.app");
             QFile::link("/bin/sh", copy + "/Contents/MacOS/shell");
             resign(copy);
             return copy;
         }()},
        {"a signed special file",
         [&] {
             QString copy = copyOfGood("fifo.app");
             ::mkfifo(QFile::encodeName(copy + "/Contents/fifo").constData(), 0600);
             resign(copy);
             return copy;
         }()},
        {"a binary Info.plist",
         [&] {
             QString copy = copyOfGood("binary.app");
             QFile::remove(copy + "/Contents/Info.plist");
             writeFile(copy + "/Contents/Info.plist", "bplist00\xd1\x01\x02");
             resign(copy);
             return copy;
         }()},
    };
    for (const Case& c : refused) {
        const QString code = verdict(c.bundle);
        // A property list that does not parse passes its own failure through.
        if (QByteArray(c.name) == "a binary Info.plist") {
            EXPECT_EQ(code, "format_error") << c.name;
        } else {
            EXPECT_EQ(code, "driver_install_component_invalid") << c.name;
        }
    }
    // A link that stays inside the bundle is fine once signed.
    const QString inside = copyOfGood("linkin.app");
    // The target is relative and resolves within the link's own folder, so it stays in the bundle,
    // in contrast to the signed link to /bin/sh above.
    QFile::link("cua-driver", inside + "/Contents/MacOS/alias");
    resign(inside);
    EXPECT_EQ(verdict(inside), "none");

    // A staged application of another publisher is never published.
    const Json begun = m_installer->begin(false);
    const QString lease = jsonToQString(begun.value("lease", std::string()));
    const QString staging = jsonToQString(begun.value("staging", std::string()));
    // Places the bundle by hand where tar would have put it. No download was made under this
    // lease, so publish does not require one.
    QDir().mkpath(staging + "/" + kTop);
    ASSERT_TRUE(copyTree(dir + "/publisher/CuaDriver.app", staged(staging)));
    EXPECT_EQ(codeOf([&] { m_installer->publish(lease); }), "driver_install_component_invalid");
    // The refusal comes before anything is put in the installed place.
    EXPECT_FALSE(QFileInfo::exists(app()));
    // What the caller placed there is published once it verifies.
    QDir(staged(staging)).removeRecursively();
    ASSERT_TRUE(copyTree(good, staged(staging)));
    // The refused publish did not use up the lease, so the same one can publish after the folder
    // has been replaced.
    EXPECT_EQ(m_installer->publish(lease), app());
    m_installer->finish(lease);
    EXPECT_EQ(state(m_installer->inspect()), "current");
    // An installed application that fails its checks is no "missing".
    writeFile(app() + "/Contents/MacOS/extra", "x");
    EXPECT_EQ(codeOf([&] { m_installer->inspect(); }), "driver_install_component_invalid");
}

TEST_F(DriverInstall, LeasesStagingAndTheTarget) {
    KeltoDriverInstall& installer = *m_installer;
    const Json begun = installer.begin(false);
    const QString lease = jsonToQString(begun.value("lease", std::string()));
    const QString staging = jsonToQString(begun.value("staging", std::string()));
    // Has the form of a lease but was not given out by this installer, so it is refused for not
    // matching and not for its form.
    const QString stale = QStringLiteral("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(codeOf([&] { installer.download(stale); }), "driver_install_lease_invalid");
    EXPECT_EQ(codeOf([&] { installer.publish(stale); }), "driver_install_lease_invalid");
    EXPECT_EQ(codeOf([&] { installer.finish(stale); }), "driver_install_lease_invalid");
    // A staging folder replaced by another of the same name.
    ASSERT_TRUE(QDir().rename(staging, staging + ".moved"));
    ASSERT_TRUE(QDir().mkdir(staging));
    // The staging folder is recognised by more than its path. Otherwise the archive would be
    // written into a folder that begin did not make.
    EXPECT_EQ(codeOf([&] { installer.download(lease); }), "driver_install_lease_invalid");
    // finish is refused for the same reason, so a folder that is not the installer's own is not
    // removed.
    EXPECT_EQ(codeOf([&] { installer.finish(lease); }), "driver_install_lease_invalid");
    // The failed finish leaves the lease open. Destroying the installer on the next line is how
    // this test gets rid of it.
    EXPECT_EQ(codeOf([&] { installer.begin(false); }), "driver_install_busy");
    m_installer.reset();

    // The installed application replaced between begin and publish.
    installOld();
    m_installer = make();
    // The identity of the installed folder is recorded here, and publish compares it again before
    // it swaps.
    const Json upgrade = m_installer->begin(true);
    const QString upgradeLease = jsonToQString(upgrade.value("lease", std::string()));
    EXPECT_EQ(downloadAll(*m_installer, upgradeLease).value("phase", std::string()), "complete");
    ASSERT_TRUE(unpack(backup()));
    // (The copy is made while the old one still exists, so its inode differs.)
    ASSERT_TRUE(copyTree(outsideDriver("0.2.0/CuaDriver.app"), app() + ".new"));
    QDir(app()).removeRecursively();
    ASSERT_TRUE(QDir().rename(app() + ".new", app()));
    // The replacement has the same version and contents, but its inode differs from the one
    // recorded by begin.
    EXPECT_EQ(codeOf([&] { m_installer->publish(upgradeLease); }), "driver_upgrade_target_changed");
    // Abandoned before the swap: the whole backup folder goes.
    m_installer->finish(upgradeLease);
    EXPECT_FALSE(QFileInfo::exists(backup()));
}

TEST_F(DriverInstall, RunningDriverSpaceAndPlatform) {
    installOld();
    {
        // The inner block matters: the process runs until the child is destroyed at its end, and
        // the later begins would otherwise fail as running.
        auto driver = startAt(app() + "/Contents/MacOS/cua-driver", {});
        EXPECT_EQ(m_installer->inspect().value("running", false), true);
        EXPECT_EQ(codeOf([&] { m_installer->begin(true); }), "driver_upgrade_running");
        // Refused before the backup folder is made, so there is nothing to clean up.
        EXPECT_FALSE(QFileInfo::exists(backup()));
    }
    // One byte below the limit. 536870912 bytes, 512 MiB, is accepted further down, so the limit
    // itself is enough.
    m_free = 536870911;
    EXPECT_EQ(codeOf([&] { m_installer->begin(true); }), "driver_install_insufficient_space");
    // Unknown free space is treated like too little.
    m_free = std::nullopt;
    EXPECT_EQ(codeOf([&] { m_installer->begin(true); }), "driver_install_insufficient_space");
    EXPECT_FALSE(QFileInfo::exists(backup()));
    m_free = 536870912;
    const Json begun = m_installer->begin(true);
    // Finishing without a swap removes the backup folder, leaving the installed application as it
    // was.
    m_installer->finish(jsonToQString(begun.value("lease", std::string())));
    EXPECT_FALSE(QFileInfo::exists(backup()));

    // Without every release setting the platform is unsupported, before anything else.
    KeltoDriverInstall::Seams seams;
    seams.download = *s_configuration;
    // An empty key counts as a missing release setting, so begin stops with the platform code and
    // does not reach verification.
    seams.publisherKey = QByteArray();
    EXPECT_EQ(codeOf([&] { KeltoDriverInstall(m_root, {}, seams).begin(true); }),
              "driver_install_platform_unsupported");
    seams.publisherKey = publisherKey();
    // The key is back, so this time the platform check alone gives the refusal.
    seams.platformSupported = [] { return false; };
    EXPECT_EQ(codeOf([&] { KeltoDriverInstall(m_root, {}, seams).begin(false); }),
              "driver_install_platform_unsupported");
    // A root that is a link is not trusted.
    ASSERT_TRUE(QFile::link(m_root, m_dir.path() + "/Linked"));
    // These seams still report an unsupported platform, yet inspect fails on the linked root: the
    // platform code belongs to begin.
    EXPECT_EQ(codeOf([&] { KeltoDriverInstall(m_dir.path() + "/Linked", {}, seams).inspect(); }),
              "driver_install_access_required");
}

TEST_F(DriverInstall, FinishWaitsForTheDownloadToStop) {
    s_server->script({{"stall", 1000}});
    KeltoDriverInstall& installer = *m_installer;
    const Json begun = installer.begin(false);
    const QString lease = jsonToQString(begun.value("lease", std::string()));
    const QString staging = jsonToQString(begun.value("staging", std::string()));
    installer.download(lease);
    // Waits until the transfer has stalled, so it is surely still running for the calls that
    // follow.
    ASSERT_TRUE(spinUntil([&] { return installer.downloadStatus(lease, false).value("received", 0) == 1000; }));
    EXPECT_EQ(codeOf([&] { installer.publish(lease); }), "driver_install_busy");
    // Throws busy but also cancels the transfer, as the next check shows. The staging folder
    // cannot be removed while the download may still write into it.
    EXPECT_EQ(codeOf([&] { installer.finish(lease); }), "driver_install_busy");
    EXPECT_EQ(jsonToQString(installer.downloadStatus(lease, false).value("error", std::string())),
              "driver_download_cancelled");
    // The transfer ends some time after the cancel, so the test has to wait before begin can clean
    // up.
    ASSERT_TRUE(
        spinUntil([&] { return installer.downloadStatus(lease, false).value("phase", std::string()) == "cancelled"; }));
    // The next begin completes that finish first.
    s_server->script(Json::object());
    const Json next = installer.begin(false);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_NE(next.value("lease", std::string()), lease.toStdString());
    const QString nextLease = jsonToQString(next.value("lease", std::string()));
    // The old lease ended when begin completed its cleanup, so finishing it again is invalid and
    // does not touch the new one.
    EXPECT_EQ(codeOf([&] { installer.finish(lease); }), "driver_install_lease_invalid");
    const Json cancelled = [&] {
        installer.download(nextLease);
        // True cancels and returns the status in one call; the error is set even if the transfer
        // has not stopped yet.
        return installer.downloadStatus(nextLease, true);
    }();
    EXPECT_EQ(jsonToQString(cancelled.value("error", std::string())), "driver_download_cancelled");
}

TEST(DriverRunning, AnExecutableInsideTheBundle) {
    TempHome home;
    const QString root = home.path() + "/.local/share/ai.zemtrel.wendrix/Applications";
    EXPECT_EQ(KeltoDriverInstall::defaultApplication(), root + "/CuaDriver.app");
    const QString bundle = KeltoDriverInstall::defaultApplication();
    // Nothing has been started yet, and the missing bundle reads as not running instead of
    // failing.
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));

    // A neighbour whose name merely begins like the bundle's does not count.
    auto neighbour = startAt(root + "/CuaDriver.app2/cua-driver");
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));

    auto driver = startAt(bundle + "/Contents/MacOS/cua-driver");
    EXPECT_TRUE(KeltoDriverInstall::isRunning(bundle));
    // The bundle named through a link is the same bundle.
    ASSERT_TRUE(QFile::link(root, home.path() + "/Apps"));
    EXPECT_TRUE(KeltoDriverInstall::isRunning(home.path() + "/Apps/CuaDriver.app"));
    driver.reset();
    // The neighbour is still running here, so this shows again that it is not counted.
    EXPECT_FALSE(KeltoDriverInstall::isRunning(bundle));

    // The root is a setting.
    ScopedEnv env;
    // Names the folder that holds the application; the bundle's name is appended to it.
    env.set("KELTO_DRIVER_ROOT", QFile::encodeName(home.path() + "/Other"));
    EXPECT_EQ(KeltoDriverInstall::defaultApplication(), home.path() + "/Other/CuaDriver.app");
}

TEST(DriverRunning, AnUnreadableProcessListIsAnAccessFailure) {
    // The second argument replaces the process folder. Failing matters because an answer of false
    // would let an upgrade go ahead while the driver may be running.
    EXPECT_EQ(codeOf([] { KeltoDriverInstall::isRunning("/Applications/CuaDriver.app", "/nonexistent/proc"); }),
              "driver_install_access_required");
}
