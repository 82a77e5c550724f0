#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <sys/stat.h>
#include <utility>
#include <vector>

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

TEST(DateTime, TheStoredFormReadsAsTheGeneralForms) {
    test::ScopedEnv env;
    env.set("TZ", "Europe/Berlin");
    tzset();
    // Each stored form beside a form of the same time that only the general reader takes.
    const std::pair<const char*, const char*> same[] = {
        {"2024-03-05T09:02:03.004005", "20240305T090203.004005"},
        {"2024-03-05T09:02:03.004", "20240305T090203.004"},
        {"2024-03-05T09:02:03", "20240305T090203"},
        {"2024-03-05 09:02:03,5", "20240305 090203,5"},
        {"2024-03-05T09:02:03.123456789Z", "20240305T090203.123456789Z"},
        {"2024-03-05T09:02:03.99999995z", "20240305T090203.99999995z"},
        {"2024-03-05T09:02:03Z", "2024-03-05T09:02:03 Z"},
        {"2024-02-30T25:61:61.000", "20240230T256161.000"},
    };
    for (const auto& [stored, general] : same) {
        const auto a = DateTime::parse(stored);
        const auto b = DateTime::parse(general);
        ASSERT_TRUE(a && b) << stored;
        EXPECT_EQ(*a, *b) << stored;
    }
    for (const char* bad :
         {"2024-03-05T09:02:03.", "2024-03-05T09:02:03.5 trailing", "2024-03-05T09:02:0x", "２０２４-03-05T09:02:03"}) {
        EXPECT_FALSE(DateTime::parse(bad)) << bad;
    }
    env.unset("TZ");
    tzset();
}

// Local times read as the C library's mktime reads them, near the changes of
// offset too: one answer where the wall time exists once, one of the two in
// an overlap, and a time next to the gap for a wall time inside it.
TEST(DateTime, LocalTimesResolveLikeMktimeAroundOffsetChanges) {
    test::ScopedEnv env;
    auto offsetAt = [](qint64 t) {
        std::tm tm{};
        const std::time_t when = std::time_t(t);
        localtime_r(&when, &tm);
        return qint64(tm.tm_gmtoff);
    };
    const std::pair<const char*, std::vector<const char*>> zones[] = {
        {"Europe/Berlin",
         {"2024-03-31T01:59:59", "2024-03-31T02:30:00", "2024-03-31T03:00:00", "2024-03-31T03:30:00",
          "2024-10-27T01:30:00", "2024-10-27T02:30:00", "2024-10-27T03:00:00", "2024-07-01T12:00:00"}},
        {"America/New_York",
         {"2024-03-10T01:30:00", "2024-03-10T02:30:00", "2024-03-10T03:30:00", "2024-03-10T04:30:00",
          "2024-11-03T00:30:00", "2024-11-03T01:30:00", "2024-11-03T02:30:00", "2024-11-03T03:30:00"}},
        {"Australia/Lord_Howe", {"2024-04-07T01:45:00", "2024-10-06T02:15:00", "2024-10-06T02:45:00"}},
        {"Asia/Shanghai", {"1991-04-14T02:30:00", "2024-03-05T09:02:03"}},
    };
    for (const auto& [zone, times] : zones) {
        env.set("TZ", zone);
        tzset();
        for (const char* text : times) {
            const auto parsed = DateTime::parse(text);
            ASSERT_TRUE(parsed) << zone << " " << text;
            const qint64 wall = DateTime::parse(QString(text) + "Z")->epochMicros() / 1'000'000;
            const qint64 instant = parsed->epochMicros() / 1'000'000;
            QSet<qint64> valid;
            for (qint64 near : {wall - 86400, wall, wall + 86400}) {
                const qint64 candidate = wall - offsetAt(near);
                if (candidate + offsetAt(candidate) == wall) valid << candidate;
            }
            if (valid.size() == 1) {
                std::tm tm{};
                const std::time_t asUtc = std::time_t(wall);
                gmtime_r(&asUtc, &tm);
                tm.tm_isdst = -1;
                EXPECT_EQ(instant, qint64(mktime(&tm))) << zone << " " << text;
                EXPECT_EQ(instant, *valid.begin()) << zone << " " << text;
            } else if (valid.size() == 2) {
                EXPECT_TRUE(valid.contains(instant)) << zone << " " << text;
            } else {
                // In the gap: the wall time read with the offset before or after it.
                EXPECT_TRUE(instant == wall - offsetAt(wall - 86400) || instant == wall - offsetAt(wall + 86400))
                    << zone << " " << text;
            }
        }
    }
    env.unset("TZ");
    tzset();
}
