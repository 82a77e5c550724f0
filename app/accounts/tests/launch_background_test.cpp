/*
 * Checks the small file that remembers the launch background: one colour line per theme, written
 * to the app data folder. The tests look at the bytes on disk, at when the file is rewritten and
 * at the file and folder modes, and they make sure that an unusable location causes neither an
 * exception nor a stray file. The case without a home folder needs a different user, so that test
 * starts its own executable again as a child.
 */
#include "app/accounts/launch_background.h"
#include "app/accounts/storage_paths.h"

#include "engine/testing/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto {
namespace {

// Set only in the environment of the child, where it selects the branch that does the actual
// check.
const char* kChildVariable = "KELTO_LAUNCH_BACKGROUND_CHILD";

// Worked out anew on each call, because the tests move the data folder by changing the
// environment.
QString backgroundFile() { return appDataPath() + QStringLiteral("/launch_background"); }

TEST(LaunchBackground, EachThemeWritesItsSoftPaperColour) {
    const std::pair<InterfaceTheme, QByteArray> cases[] = {
        {InterfaceTheme::light, "#ffffff\n"},  {InterfaceTheme::dark, "#181a1d\n"},
        {InterfaceTheme::mist, "#fafbfd\n"},   {InterfaceTheme::graphite, "#1f1f1d\n"},
        {InterfaceTheme::forest, "#f4f7f2\n"}, {InterfaceTheme::custom, "#fafbf9\n"},
        {InterfaceTheme::ocean, "#f7fafb\n"},  {InterfaceTheme::clay, "#fcf9f5\n"},
        {InterfaceTheme::moss, "#f8f8f3\n"},   {InterfaceTheme::midnight, "#171f28\n"},
    };
    test::TempHome home;
    // The file is not removed between rounds, so each theme also has to replace the previous line
    // completely. All lines have the same length: "#", six hex digits and a newline.
    for (const auto& [theme, line] : cases) {
        EXPECT_EQ(launchBackgroundLine(theme), line);
        test::await(rememberLaunchBackground(theme));
        EXPECT_EQ(test::readFile(backgroundFile()), line);  // 8 bytes, written in place
    }
}

TEST(LaunchBackground, TheSameThemeTwiceWritesOnce) {
    test::TempHome home;
    test::await(rememberLaunchBackground(InterfaceTheme::light));
    const QString path = backgroundFile();
    ASSERT_EQ(test::readFile(path), "#ffffff\n");
    // An old time on the file shows whether it was written again.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    {
        // ReadWrite opens the file without truncating it, so the content stays the same and only
        // the time changes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    test::await(rememberLaunchBackground(InterfaceTheme::light));
    EXPECT_EQ(QFileInfo(path).lastModified(), old);
    // Another theme, or a file that holds anything else, is rewritten.
    test::await(rememberLaunchBackground(InterfaceTheme::dark));
    EXPECT_EQ(test::readFile(path), "#181a1d\n");
    // The right colour but without its newline, 7 bytes instead of 8. The comparison has to cover
    // the whole content, or this file would be taken as up to date.
    test::writeFile(path, "#181a1d");
    test::await(rememberLaunchBackground(InterfaceTheme::dark));
    EXPECT_EQ(test::readFile(path), "#181a1d\n");
    // The file keeps the mode it has; the folder was made private.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    test::await(rememberLaunchBackground(InterfaceTheme::mist));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // A replacement file created afresh could come out with another mode; keeping 0640 fits a
    // write into the existing file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(QFile::encodeName(appDataPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LaunchBackground, FailuresWriteNothingAndThrowNothing) {
    test::TempHome home;
    test::ScopedEnv env;
    // A data folder that cannot be made, even by root.
    env.set("XDG_DATA_HOME", "/proc");
    EXPECT_NO_THROW(test::await(rememberLaunchBackground(InterfaceTheme::dark)));
    // One under a plain file.
    test::writeFile(home.file("plain"), "x");
    // No folder can be created beneath a regular file, so the data path cannot come into being.
    env.set("XDG_DATA_HOME", QFile::encodeName(home.file("plain")));
    EXPECT_NO_THROW(test::await(rememberLaunchBackground(InterfaceTheme::dark)));
    EXPECT_EQ(test::readFile(home.file("plain")), "x");
    // A folder where the file should be.
    env.set("XDG_DATA_HOME", QFile::encodeName(home.file("data")));
    // mkpath() creates a folder with the file's own name, which then cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(backgroundFile()));
    EXPECT_NO_THROW(test::await(rememberLaunchBackground(InterfaceTheme::dark)));
    EXPECT_TRUE(QFileInfo(backgroundFile()).isDir());
}

// Only a user without a password entry and without HOME has no home folder;
// this test runs again in a child as such a user.
TEST(LaunchBackground, WithoutAHomeFolderNothingIsWritten) {
    // In the child: by now the user has changed and the variables are gone, so there is no data
    // path, and the call must still return quietly.
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        ASSERT_FALSE(appDataPathOrNull());
        EXPECT_NO_THROW(test::await(rememberLaunchBackground(InterfaceTheme::dark)));
        return;
    }
    // Changing to another user id needs root; without it the test is skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as a user without a password entry";
    // The loop below counts up from here to the first id without a password entry, since such an
    // entry would supply a home folder even with HOME unset.
    uid_t uid = 47100;
    while (::getpwuid(uid)) ++uid;
    QTemporaryDir tmp;
    // Open to everyone, so the child could write here under its new id. Otherwise the empty folder
    // at the end might only show that writing was refused.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(name);
    env.insert("TMPDIR", tmp.path());
    env.insert(kChildVariable, "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(tmp.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the test program is loaded. Groups and group id have to change
    // first, because after setuid() the process no longer has the right to change them. Exit code
    // 90 makes a failed switch visible in the check below.
    child.setChildProcessModifier([uid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(90);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LaunchBackground.WithoutAHomeFolderNothingIsWritten")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a run in which the filter matched no test can also end
    // with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // Hidden entries are included, so a dot folder created in the working directory would be
    // noticed too.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace kelto
