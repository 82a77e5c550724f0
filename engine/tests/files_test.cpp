#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "engine/atomic_write.h"
#include "engine/date_time.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}
}  // namespace

TEST(AtomicWrite, CreatesWithTheAskedModeWhateverTheUmask) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    const mode_t old = ::umask(0);
    writeFileAtomically(path, "one", {path + ".t1", 0600, {}});
    ::umask(old);
    EXPECT_EQ(test::readFile(path), "one");
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state.json"});
}

TEST(AtomicWrite, FailedCheckOrClashLeavesTargetAndNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    writeFileAtomically(path, "old", {path + ".t1", 0600, {}});
    EXPECT_THROW(writeFileAtomically(path, "new", {path + ".t2", 0600, [] { throw StateError("changed"); }}),
                 StateError);
    EXPECT_EQ(test::readFile(path), "old");
    // An existing temporary name is refused (O_EXCL), never reused.
    test::writeFile(path + ".t3", "stranger");
    EXPECT_THROW(writeFileAtomically(path, "new", {path + ".t3", 0600, {}}), FileSystemError);
    EXPECT_EQ(test::readFile(path + ".t3"), "stranger");
    EXPECT_EQ(test::readFile(path), "old");
    QFile::remove(path + ".t3");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state.json"});
    EXPECT_THROW(writeFileAtomically(dir.filePath("missing/x"), "x", {dir.filePath("missing/x.t"), 0600, {}}),
                 FileSystemError);
}

TEST(AtomicWrite, ReadsWholeFilesAndNamesWhatFailed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    test::writeFile(path, QByteArray("{\"a\":1}\n"));
    EXPECT_EQ(readWholeFile(path), "{\"a\":1}\n");
    try {
        readWholeFile(dir.filePath(QStringLiteral("missing")));
        FAIL() << "read a missing file";
    } catch (const FileSystemError& error) {
        EXPECT_TRUE(error.toString().startsWith(QStringLiteral("FileSystemException: Cannot open file")))
            << error.toString().toStdString();
    }
}

TEST(DateTime, WritesAndReadsTheStoredIsoForms) {
    test::ScopedEnv env;
    env.set("TZ", "Asia/Shanghai");
    tzset();
    // 2024-03-05T01:02:03.004005Z
    const qint64 micros = 1709600523004005;
    EXPECT_EQ(DateTime::fromEpochMicros(micros, true).toIso8601(), "2024-03-05T01:02:03.004005Z");
    EXPECT_EQ(DateTime::fromEpochMicros(micros, false).toIso8601(), "2024-03-05T09:02:03.004005");
    EXPECT_EQ(DateTime::fromEpochMicros(1709600523004000, false).toIso8601(), "2024-03-05T09:02:03.004");

    const auto local = DateTime::parse("2024-03-05T09:02:03.004005");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->epochMicros(), micros);
    EXPECT_FALSE(local->isUtc());
    const auto utc = DateTime::parse("2024-03-05T01:02:03.004005Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->epochMicros(), micros);
    EXPECT_TRUE(utc->isUtc());
    const auto offset = DateTime::parse("2024-03-05T09:02:03+08:00");
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->epochMicros(), 1709600523000000);
    EXPECT_EQ(DateTime::parse("2024-03-05")->toIso8601(), "2024-03-05T00:00:00.000");
    for (const char* bad : {"", "yesterday", "2024-3-5", "2024-03-05T", "2024-03-05T09:02:03Z trailing"}) {
        EXPECT_FALSE(DateTime::parse(bad)) << bad;
    }
    env.unset("TZ");
    tzset();
}
