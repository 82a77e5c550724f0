/*
 * Tests SpaceStore on a real temporary folder, where content holds the stored files and index.json
 * the catalogue. Most tests load the store, change it through awaited tasks, then check the items
 * in memory, the files on disk and the exact bytes of the index. Refusals come as exceptions,
 * which the fixture turns into strings to compare. A store has to be loaded before it accepts
 * changes, and one test checks that a failed load keeps it closed.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "app/filespace/office_buffer.h"
#include "app/filespace/space_edit_conflict.h"
#include "app/filespace/space_store.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Makes a fresh root and a store over it for every test. The store starts unloaded on purpose, so
// a test can prepare files or a broken index first and call loaded() when it is ready.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<SpaceStore> store;
    // Counts the store's changed signals, from its construction on.
    int changes = 0;

    void SetUp() override {
        root = dir.path() + "/file-space";
        store = std::make_unique<SpaceStore>(root);
        QObject::connect(store.get(), &SpaceStore::changed, [this] { ++changes; });
    }
    SpaceStore& loaded() {
        test::await(store->load());
        return *store;
    }
    QString content(const QString& name) const { return root + "/content/" + name; }
    QByteArray index() const { return test::readFile(root + "/index.json"); }
    // Runs the task to its end and gives the refusal as text. A SpaceEditConflict is known by its
    // type and becomes "conflict" before the general handler can answer with its message.
    // "accepted" means nothing was thrown, so a missing refusal shows as a plain mismatch.
    template <typename T>
    QString failure(QCoro::Task<T>&& task) {
        try {
            test::await(std::move(task));
        } catch (const SpaceEditConflict&) {
            return "conflict";
        } catch (const Failure& e) {
            return e.message();
        }
        return "accepted";
    }
    // Keeps the permission bits alone. If the file cannot be read the zeroed struct gives 0, which
    // matches none of the expected modes.
    int modeOf(const QString& path) const {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return int(st.st_mode & 0777);
    }
};

using SpaceStoreTest = Fixture;

}  // namespace

TEST_F(SpaceStoreTest, CreatesUniqueNamesAndWritesAPrivateCompactIndex) {
    // Before the load the store does not know which names are taken, and a write would replace an
    // index it has not read.
    EXPECT_EQ(failure(store->create("a.md", "x")), "文件库尚未加载");
    loaded();
    EXPECT_TRUE(store->loaded());
    const SpaceItem first = test::await(store->create("报告.md", "一"));
    // The spaces around the name are trimmed first, so it clashes with the first file and gets its
    // number in front of the extension.
    const SpaceItem second = test::await(store->create(" 报告.md ", "二"));
    EXPECT_EQ(first.name, "报告.md");
    EXPECT_EQ(second.name, "报告 (2).md");
    EXPECT_EQ(first.source, "本地创建");
    // The part of the id before the dash must grow strictly, even for two files created back to
    // back.
    EXPECT_LT(first.id.section('-', 0, 0).toLongLong(), second.id.section('-', 0, 0).toLongLong());
    EXPECT_EQ(test::readFile(content("报告 (2).md")), "二");
    EXPECT_EQ(store->items().size(), 2);
    EXPECT_EQ(modeOf(root + "/index.json"), 0600);
    // The index is written under this name first, so none may be left once the create has
    // returned.
    EXPECT_FALSE(QFile::exists(root + "/index.json.next"));
    EXPECT_TRUE(index().startsWith(R"({"version":2,"items":[{"id":")"));
    EXPECT_FALSE(index().contains("linkedPath"));
    EXPECT_FALSE(index().contains('\n'));

    SpaceStore again(root);
    test::await(again.load());
    EXPECT_EQ(again.items(), store->items());
}

TEST_F(SpaceStoreTest, RefusesNamesWithPathSymbols) {
    loaded();
    // The last name carries its length because a plain C string would end at the zero byte and
    // pass as "a". Names of blanks alone and names starting with a dot are refused too.
    for (const QString& name : {QString(""), QString("   "), QString(".x"), QString("a/b"), QString("a\\b"),
                                QString("a\tb"), QString(".."), QString::fromUtf8("a\0b", 3)}) {
        EXPECT_EQ(failure(store->create(name, "x")), "请使用不含路径符号的文件名") << name.toStdString();
    }
    EXPECT_TRUE(QDir(root + "/content").isEmpty());
}

TEST_F(SpaceStoreTest, OpensTextUpToTwoMebibytes) {
    loaded();
    // 2 MiB is 2 * 1024 * 1024 = 2,097,152 bytes, and that size still opens. One byte more is
    // refused as text, while the binary reader below takes it.
    const SpaceItem exact = test::await(store->createBytes("exact.txt", QByteArray(2'097'152, 'a')));
    const SpaceItem over = test::await(store->createBytes("over.txt", QByteArray(2'097'153, 'a')));
    const SpaceTextSnapshot snapshot = test::await(store->readTextSnapshot(exact.id));
    EXPECT_EQ(snapshot.text.size(), 2'097'152);
    EXPECT_EQ(snapshot.digest, spaceDigest(QByteArray(2'097'152, 'a')));
    EXPECT_EQ(snapshot.digest.size(), 64);
    EXPECT_EQ(failure(store->readTextSnapshot(over.id)), "超过 2 MB，请用系统应用打开");
    const SpaceBinarySnapshot binary = test::await(store->readBinarySnapshot(over.id));
    EXPECT_EQ(binary.bytes.size(), 2'097'153);
    EXPECT_EQ(binary.digest, spaceDigest(binary.bytes));
}

TEST_F(SpaceStoreTest, DigestCheckedWritesRefuseAChangedFileAtEitherCheck) {
    loaded();
    const SpaceItem item = test::await(store->create("a.md", "one"));
    // The digest is the caller's proof of which content the edit was based on. A write goes
    // through while the file still has it.
    const QString digest = spaceDigest("one");
    ::chmod(QFile::encodeName(content("a.md")).constData(), 0640);
    test::await(store->writeText(item.id, "two", digest));
    EXPECT_EQ(test::readFile(content("a.md")), "two");
    // The file is replaced by way of a temporary, so its mode has to be carried over, or an edit
    // would change who may read it.
    EXPECT_EQ(modeOf(content("a.md")), 0640);

    // Changed before the write started.
    EXPECT_EQ(failure(store->writeText(item.id, "three", digest)), "conflict");
    // Changed while the temporary was being written.
    store->setBeforeSecondCheckForTesting([](const QString& target) { test::writeFile(target, "other"); });
    // The digest of "two" passes the first check, then the hook puts "other" into the target, so
    // the second check has to catch it. The foreign content stays, and the temporary is cleared
    // away.
    EXPECT_EQ(failure(store->writeText(item.id, "three", spaceDigest("two"))), "conflict");
    EXPECT_EQ(test::readFile(content("a.md")), "other");
    EXPECT_EQ(QDir(root + "/content").entryList(QDir::Files), QStringList{"a.md"});
}

TEST_F(SpaceStoreTest, LinkedOriginalsReportWhereTheyAre) {
    loaded();
    const QString original = dir.path() + "/project/notes.md";
    QDir().mkpath(dir.path() + "/project");
    test::writeFile(original, "n");
    const auto tracked = test::await(store->trackFile(original, "p1", "读取过"));
    ASSERT_TRUE(tracked);
    EXPECT_EQ(test::await(store->availability(*tracked)), SpaceAvailability::available);
    EXPECT_EQ(test::await(store->filePath(tracked->id)), original);

    QFile::rename(original, original + ".old");
    ASSERT_EQ(::symlink(QFile::encodeName(original + ".old").constData(), QFile::encodeName(original).constData()), 0);
    // The link leads to the very same bytes, yet the item counts as replaced: a tracked path must
    // stay a plain file, and links are not followed.
    EXPECT_EQ(test::await(store->availability(*tracked)), SpaceAvailability::replaced);
    EXPECT_EQ(failure(store->filePath(tracked->id)), "原文件已移动、删除或被替换为链接");
    EXPECT_EQ(failure(store->readTextSnapshot(tracked->id)), "原文件已移动、删除或被替换为链接");

    SpaceItem away = *tracked;
    // A missing path below a mount point for removable volumes counts as offline, since the volume
    // may come back. Elsewhere the file is simply missing.
    const std::pair<const char*, SpaceAvailability> places[] = {
        {"/Volumes/None/x.md", SpaceAvailability::offline},
        {"/media/nobody-here/stick/x.md", SpaceAvailability::offline},
        {"/run/media/nobody-here/stick/x.md", SpaceAvailability::offline},
        {"/tmp/kelto-surely-missing/x.md", SpaceAvailability::missing},
    };
    for (const auto& [path, expected] : places) {
        // Changes the local copy alone. availability judges the item it is given, so the store's
        // own item is untouched.
        away.linkedPath = QString(path);
        EXPECT_EQ(test::await(store->availability(away)), expected) << path;
    }
}

TEST_F(SpaceStoreTest, TrackingOneFileFromTwoProjectsKeepsOneItem) {
    loaded();
    QDir().mkpath(dir.path() + "/project/sub");
    test::writeFile(dir.path() + "/project/sub/a.txt", "a");
    const DateTime early = *DateTime::parse("2026-01-01T10:00:00");
    const DateTime late = *DateTime::parse("2026-01-02T10:00:00");
    test::await(store->trackFile("sub/a.txt", "p1", "读取过", late, dir.path() + "/project"));
    // The first call gave a path relative to the folder in its last argument and this one gives it
    // in full. Both name one file, so the second adds its project and its use to the existing
    // item.
    const auto again = test::await(store->trackFile(dir.path() + "/project/sub/a.txt", "p2", "创建或修改过", early));
    ASSERT_TRUE(again);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(again->projectIds, (QStringList{"p1", "p2"}));
    EXPECT_EQ(again->uses, (QStringList{"读取过", "创建或修改过"}));
    // The source stays with the first use, however many follow.
    EXPECT_EQ(again->source, "读取过");
    // The earlier time arrives later and must not move opened back.
    EXPECT_EQ(again->opened, late);

    // Paths that cannot be recorded are skipped without an error.
    ASSERT_EQ(::symlink("/etc/hosts", QFile::encodeName(dir.path() + "/project/link.txt").constData()), 0);
    // Two kinds of link: link.txt is one itself, while etc/hosts is a real file reached through a
    // linked folder. Both are skipped, as either leads out of the project.
    ASSERT_EQ(::symlink("/etc", QFile::encodeName(dir.path() + "/project/etc").constData()), 0);
    for (const QString& path : {QString("../a.txt"), QString("sub/../../x"), QString("link.txt"), QString("etc/hosts"),
                                QString("  "), QString("missing.txt"), QString::fromUtf8("sub/a.txt\0x", 11)}) {
        EXPECT_FALSE(test::await(store->trackFile(path, "p", "读取过", std::nullopt, dir.path() + "/project")))
            << path.toStdString();
    }
    // The file exists, but without a folder to start from a relative path names nothing.
    EXPECT_FALSE(test::await(store->trackFile("sub/a.txt", "p", "读取过")));
    EXPECT_EQ(store->items().size(), 1);
}

// The index is written from each item's kept text, and tracked files are
// found by their path: both must follow every kind of change.
TEST_F(SpaceStoreTest, TheIndexAndTheTrackedPathsFollowEveryChange) {
    loaded();
    auto expectIndexOfItems = [&](int line) {
        // Builds the whole index anew from the items, so an item whose kept text was not refreshed
        // after a change shows up as a difference in bytes.
        Json list = Json::array();
        for (const SpaceItem& item : store->items()) list.push_back(item.toJson());
        Json json = Json::object();
        json["version"] = 2;
        json["items"] = std::move(list);
        EXPECT_EQ(index(), dumpJsonBytes(json)) << "line " << line;
    };
    QDir().mkpath(dir.path() + "/p");
    test::writeFile(dir.path() + "/p/a.txt", "a");
    const SpaceItem linked = *test::await(store->trackFile(dir.path() + "/p/a.txt", "p1", "读取过"));
    const SpaceItem stored = test::await(store->create("a.md", "x"));
    expectIndexOfItems(__LINE__);
    // A stored file is found by its path in the content folder, under its current name.
    EXPECT_EQ(test::await(store->trackFile(content("a.md"), "p1", "读取过"))->id, stored.id);
    test::await(store->rename(stored.id, "b.md"));
    // Must lead to the same item under its new name, with no second one added.
    EXPECT_EQ(test::await(store->trackFile(content("b.md"), "p2", "使用过"))->id, stored.id);
    expectIndexOfItems(__LINE__);
    // In the bin it is found no more; a new file of its name is.
    test::await(store->trash(stored.id));
    const SpaceItem second = test::await(store->create("b.md", "y"));
    // Two items now share the name b.md, one in the bin and one in the folder. The path has to
    // lead to the one in the folder.
    EXPECT_EQ(test::await(store->trackFile(content("b.md"), "p1", "读取过"))->id, second.id);
    expectIndexOfItems(__LINE__);
    // Removing items moves those behind them.
    test::await(store->removeForever(stored.id));
    test::await(store->unlink(linked.id));
    // This item was third in the list and is now first, after one removal and one unlink ahead of
    // it. A remembered position that did not follow both would miss it.
    EXPECT_EQ(test::await(store->trackFile(content("b.md"), "p3", "读取过"))->id, second.id);
    test::await(store->markOpened(second.id));
    test::await(store->favorite(second.id));
    expectIndexOfItems(__LINE__);
    EXPECT_EQ(store->items().size(), 1);

    // A fresh load reads what was written and writes it back as it was.
    const QByteArray before = index();
    SpaceStore again(root);
    test::await(again.load());
    EXPECT_EQ(again.items(), store->items());
    // Calling favorite turns the mark over, so two calls bring the item back to where it was and
    // the index must be the same byte for byte.
    test::await(again.favorite(second.id));
    test::await(again.favorite(second.id));
    EXPECT_EQ(index(), before);
}

TEST_F(SpaceStoreTest, TrashRestoreAndRemove) {
    test::ScopedEnv env;
    env.set("TZ", "UTC");
    ::tzset();
    // In UTC this is 2026-03-01 09:15:02.513. The bin names its folder after that moment, with
    // dashes in place of the colons.
    test::ScopedManualClock clock(1772356502513000);
    loaded();
    const SpaceItem item = test::await(store->create("a.md", "x"));
    test::await(store->trash(item.id));
    EXPECT_EQ(store->items()[0].trashPath, ".kelto/project/trash/2026-03-01T09-15-02.513/a.md");
    EXPECT_FALSE(QFile::exists(content("a.md")));
    EXPECT_EQ(failure(store->filePath(item.id)), "请先还原文件");
    EXPECT_EQ(failure(store->rename(item.id, "b.md")), "请先还原文件");
    // For a file in the bin the copy there is what counts, so it is available although its place
    // in the content folder is empty.
    EXPECT_EQ(test::await(store->availability(store->items()[0])), SpaceAvailability::available);
    // Takes the old name while the first file is in the bin, so restoring has to number the file
    // coming back instead of overwriting this one.
    test::await(store->create("a.md", "new"));
    test::await(store->restore(item.id));
    EXPECT_EQ(store->items()[0].name, "a (2).md");
    EXPECT_FALSE(store->items()[0].trashPath);
    EXPECT_EQ(test::readFile(content("a (2).md")), "x");
    // Three refusals that keep content from being lost: deleting for good needs the bin first,
    // unlinking is for tracked originals, and a rename refuses a taken name where create would
    // number it.
    EXPECT_EQ(failure(store->removeForever(item.id)), "只能永久删除回收站里的文件");
    EXPECT_EQ(failure(store->unlink(item.id)), "此文件是文件空间管理的副本");
    EXPECT_EQ(failure(store->rename(item.id, "a.md")), "目标已存在：a.md");
    test::await(store->rename(item.id, "c.md"));
    EXPECT_EQ(test::readFile(content("c.md")), "x");
    test::await(store->trash(item.id));
    test::await(store->removeForever(item.id));
    // What is left is the second a.md. The file deleted for good has left the catalogue as well.
    EXPECT_EQ(store->items().size(), 1);
    env.unset("TZ");
    ::tzset();
}

TEST_F(SpaceStoreTest, DraftsAreNamedByItemAndBaseDigest) {
    loaded();
    const SpaceItem doc = test::await(store->createBytes("a.docx", "d"));
    const SpaceItem text = test::await(store->create("b.md", "t"));
    const QString base = spaceDigest("d");
    // The item's type decides which drafts it may have: the .md file gets no office draft and the
    // .docx no text draft. "ABC" is refused because it does not have the form of a digest.
    EXPECT_EQ(failure(store->writeOfficeRecovery(text.id, "x", base)), "办公草稿信息无效");
    EXPECT_EQ(failure(store->writeOfficeRecovery(doc.id, "x", "ABC")), "办公草稿信息无效");
    EXPECT_EQ(failure(store->writeTextRecovery(doc.id, "x", base)), "草稿信息无效");
    const SpaceOfficeRecovery draft = test::await(store->writeOfficeRecovery(doc.id, "draft", base));
    EXPECT_EQ(draft.baseDigest, base);
    EXPECT_EQ(modeOf(draft.path), 0600);
    // The folder is closed to other users like the draft in it, since a draft holds the document's
    // content.
    EXPECT_EQ(modeOf(root + "/office-recovery"), 0700);
    EXPECT_EQ(test::readFile(draft.path), "draft");
    EXPECT_EQ(test::await(store->listOfficeRecoveries(doc.id)), QList<SpaceOfficeRecovery>{draft});

    // A short middle part and a leftover ".next" neither list nor mark.
    const QString key = QFileInfo(draft.path).fileName().left(64);
    const QString textKey =
        QString::fromLatin1(QCryptographicHash::hash(text.id.toUtf8(), QCryptographicHash::Sha256).toHex());
    test::writeFile(root + "/office-recovery/" + key + "-" + base + ".docx", "short");
    test::writeFile(root + "/office-recovery/" + textKey + "-" + base + "-1.md.next", "left");
    EXPECT_EQ(test::await(store->listOfficeRecoveries(doc.id)).size(), 1);
    // The text item has just the leftover in the folder, so it must not be reported as having a
    // draft.
    EXPECT_EQ(test::await(store->itemsWithRecoveries()), QSet<QString>{doc.id});
    // The draft belongs to the other item. Its path is checked against the given id, so a mix-up
    // cannot delete someone else's draft.
    EXPECT_EQ(failure(store->removeOfficeRecovery(text.id, draft)), "办公草稿路径无效");
    test::await(store->removeOfficeRecovery(doc.id, draft));
    EXPECT_FALSE(QFile::exists(draft.path));
}

TEST_F(SpaceStoreTest, ABadIndexFailsTheLoadAndStaysAsItWas) {
    // Fields without braces and without a name, so each case can add the part it wants to test.
    const QByteArray item =
        R"("id":"1-1","source":"本地创建","created":"2026-01-01T00:00:00.000","modified":"2026-01-01T00:00:00.000")";
    // A null message means that the type of the failure is enough. The paths are checked on
    // loading too: a trashPath may not climb out of the root, and a linkedPath must be absolute.
    const std::pair<QByteArray, const char*> cases[] = {
        {"not json", nullptr},
        {R"({"version":2,"items":{}})", "文件空间索引格式无效"},
        {R"({"version":2,"items":[{)" + item + "}]}", "请使用不含路径符号的文件名"},
        {R"({"version":2,"items":[{)" + item + R"(,"name":"../x"}]})", "请使用不含路径符号的文件名"},
        {R"({"version":2,"items":[{)" + item + R"(,"name":"x","trashPath":"../../x"}]})", "文件路径越界"},
        {R"({"version":2,"items":[{"id":"1","name":"x","created":"x","modified":"x"}]})", nullptr},
        {R"({"version":2,"items":[{)" + item + R"(,"name":"x","linkedPath":"rel/x"}]})", "无效的原文件引用"},
    };
    for (const auto& [bytes, message] : cases) {
        // Starts each case from an empty folder, so nothing of the case before can affect the
        // load.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        test::writeFile(root + "/index.json", bytes);
        SpaceStore bad(root);
        try {
            test::await(bad.load());
            ADD_FAILURE() << bytes.constData();
        } catch (const FormatError& e) {
            if (message) {
                EXPECT_EQ(e.message(), QString::fromUtf8(message)) << bytes.constData();
            }
        }
        EXPECT_FALSE(bad.loaded());
        // The broken file must stay byte for byte, as it may be the sole record of the catalogue.
        EXPECT_EQ(test::readFile(root + "/index.json"), bytes);
        // trackFile passes over paths it cannot record in silence, but on an unloaded store it
        // fails, so the caller learns that nothing is being kept.
        EXPECT_EQ(failure(bad.trackFile("/etc/hosts", "p", "读取过")), "文件库尚未加载");
    }
}

TEST_F(SpaceStoreTest, AnUnknownVersionStillLoads) {
    QDir().mkpath(root);
    test::writeFile(root + "/index.json", R"({"version":9,"items":[]})");
    // Stands for what an interrupted write leaves behind. It is no JSON, yet the load succeeds,
    // and the next index write clears it away.
    test::writeFile(root + "/index.json.next", "stale");
    loaded();
    EXPECT_TRUE(store->loaded());
    test::await(store->create("a.md", "x"));
    // The next change writes the index in version 2, whatever number was read.
    EXPECT_TRUE(index().startsWith(R"({"version":2,)"));
    EXPECT_FALSE(QFile::exists(root + "/index.json.next"));
}

TEST_F(SpaceStoreTest, ChangesWaitingBackToBackShareOneIndexWrite) {
    loaded();
    QDir().mkpath(dir.path() + "/p");
    std::vector<QCoro::Task<std::optional<SpaceItem>>> tasks;
    for (int i = 0; i < 20; ++i) {
        test::writeFile(dir.path() + QString("/p/%1.md").arg(i), "x");
        // A QCoro task starts running when it is called, so all twenty changes are under way
        // before the first is awaited below.
        tasks.push_back(store->trackFile(dir.path() + QString("/p/%1.md").arg(i), "p", "读取过"));
    }
    const int before = changes;
    for (int i = 0; i < 20; ++i) {
        // The tasks can be moved but not copied, and each is awaited once.
        const std::optional<SpaceItem> item = test::await(std::move(tasks[i]));
        ASSERT_TRUE(item);
        // Whoever resumes finds its change on disk.
        EXPECT_TRUE(index().contains(item->id.toUtf8()));
    }
    EXPECT_EQ(store->items().size(), 20);
    // Fewer writes than changes proves that waiting changes were put together. The exact number
    // depends on timing, so it is left open.
    EXPECT_LT(store->indexWrites(), 20);
    EXPECT_GE(changes - before, 1);
}
