/*
 * Exercises CopilotFileOps on a real temporary folder that holds a project root and, beside it, an
 * "outside" folder with one file. Tests put files down, await operations one at a time and often
 * check the disk afterwards, so a refusal that still changed something would show. `refusal` turns
 * an exception into text, which lets the tests compare whole sentences. The touch callback records
 * what the operations report, and some tests check that record too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "app/copilot/copilot_file_ops.h"
#include "app/copilot/copilot_file_ops_error.h"
#include "engine/failure.h"
#include "engine/file_manager_reveal.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// Builds a new tree for each test. Members are destroyed in reverse order, so `ops`, whose
// callback writes to `touched` through `this`, goes first and the temporary folder is removed
// last.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    QString root;
    QString outside;
    QStringList touched;
    std::unique_ptr<CopilotFileOps> ops;

    void SetUp() override {
        root = dir.path() + "/project";
        outside = dir.path() + "/outside";
        QDir().mkpath(root);
        QDir().mkpath(outside);
        test::writeFile(outside + "/secret", "keep");
        ops = std::make_unique<CopilotFileOps>(
            root + "/", [this](const QString& path, const QString& verb) { touched << verb + " " + path; });
    }
    QString file(const QString& rel) const { return root + "/" + rel; }
    void put(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file(rel)).absolutePath());
        test::writeFile(file(rel), bytes);
    }
    // Gives the refusal sentence, or "accepted" when the task ends without an exception, so one
    // EXPECT_EQ covers both outcomes. Another Failure gets the prefix "other: " and therefore
    // cannot pass for the expected sentence; an exception of a different kind goes through and
    // fails the test.
    template <typename T>
    QString refusal(QCoro::Task<T>&& task) {
        try {
            test::await(std::move(task));
        } catch (const CopilotFileOpsError& e) {
            return e.message();
        } catch (const Failure& e) {
            return "other: " + e.toString();
        }
        return "accepted";
    }
};

using CopilotFileOpsTest = Fixture;

const QString kOutside = "路径越界：不允许访问项目目录之外的位置";

}  // namespace

TEST_F(CopilotFileOpsTest, PathsThatLeaveTheRootAreRefusedBeforeTheDiskIsTouched) {
    put("a/b", "inner");
    // The check works on the path as written: "a/../b" would end up inside the root and is refused
    // all the same, and an absolute path has its own sentence.
    const std::pair<const char*, QString> cases[] = {
        {"../x", kOutside},
        {"a/../../x", kOutside},
        {"/etc/hosts", "路径越界：只接受项目内的相对路径"},
        {"a/../b", kOutside},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(refusal(ops->readText(path)), message) << path;
    }
    // The explicit length 15 keeps the embedded NUL and what follows it; without it the text would
    // stop after "a" and the ".." steps would not be tested.
    EXPECT_EQ(refusal(ops->readText(QString::fromUtf8("a\0/../../secret", 15))), kOutside);
    EXPECT_TRUE(touched.isEmpty());
    EXPECT_EQ(test::await(ops->readText("./a//b")), "inner");
    EXPECT_EQ(touched, QStringList{"读取过 " + file("a/b")});
}

TEST_F(CopilotFileOpsTest, ReadsTextUpToTwoMebibytes) {
    put("exact.txt", QByteArray(2'097'152, 'x'));
    put("over.txt", QByteArray(2'097'153, 'x'));
    put("bin.dat", QByteArray("\xff\xfe\x00", 3));
    EXPECT_EQ(test::await(ops->readText("exact.txt")).size(), 2'097'152);
    EXPECT_EQ(refusal(ops->readText("over.txt")), "文件太大（>2MB），不适合在内嵌编辑器里打开：over.txt");
    EXPECT_EQ(refusal(ops->readText("bin.dat")), "这不是文本文件：bin.dat");
    EXPECT_EQ(refusal(ops->readText("none.txt")), "文件不存在：none.txt");
}

TEST_F(CopilotFileOpsTest, WritesOnlyFilesThatStillExist) {
    put("a.txt", "old");
    test::await(ops->writeText("a.txt", "新的"));
    EXPECT_EQ(test::readFile(file("a.txt")), "新的");
    EXPECT_EQ(touched.last(), "创建或修改过 " + file("a.txt"));
    // Stands for a file that vanishes while it is being edited: saving must refuse and must not
    // bring it back.
    QFile::remove(file("a.txt"));
    EXPECT_EQ(refusal(ops->writeText("a.txt", "x")), "文件不存在（编辑期间被移动或删除）：a.txt");
    EXPECT_FALSE(QFile::exists(file("a.txt")));
    EXPECT_TRUE(test::await(ops->textModifiedAt("missing")) == std::nullopt);
    EXPECT_TRUE(test::await(ops->textModifiedAt("../x")) == std::nullopt);
}

TEST_F(CopilotFileOpsTest, ListsFoldersFirstIgnoringCase) {
    // With case respected, "B.txt" would come before "a.txt" and "Zeta" before "node_modules"; the
    // expected order below shows that neither happens. .DS_Store is left out of the listing.
    put("B.txt", "bb");
    put("a.txt", "a");
    put(".DS_Store", "x");
    QDir().mkpath(file("node_modules"));
    QDir().mkpath(file("Zeta"));
    const QList<CopilotFsEntry> entries = test::await(ops->list(""));
    QStringList names;
    for (const auto& e : entries) names << e.name;
    EXPECT_EQ(names, (QStringList{"node_modules", "Zeta", "a.txt", "B.txt"}));
    EXPECT_TRUE(entries[0].isGenerated && entries[0].isDirectory);
    EXPECT_FALSE(entries[1].isGenerated);
    EXPECT_EQ(entries[3].size, 2);
    EXPECT_EQ(entries[3].relPath, "B.txt");
    put("Zeta/c.md", "c");
    EXPECT_EQ(test::await(ops->list("Zeta")).value(0).relPath, "Zeta/c.md");
    EXPECT_EQ(refusal(ops->list("nope")), "目录不存在：nope");
}

TEST_F(CopilotFileOpsTest, LinksLeadingOutsideTheRootAreNeverFollowed) {
    put("a.txt", "a");
    put("inner/x.txt", "x");
    // Three links: "notes" to the outside folder, "key" to the file in it and "near" to a folder
    // inside the project. ASSERT stops the test when a link cannot be made, since the refusals
    // below would then mean nothing.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), file("notes").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((outside + "/secret").toUtf8().constData(), file("key").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(file("inner").toUtf8().constData(), file("near").toUtf8().constData()), 0);

    EXPECT_EQ(refusal(ops->readText("notes/secret")), kOutside);
    EXPECT_EQ(refusal(ops->readText("key")), kOutside);
    EXPECT_EQ(refusal(ops->writeText("key", "lost")), kOutside);
    EXPECT_EQ(refusal(ops->list("notes")), kOutside);
    EXPECT_EQ(refusal(ops->createDirectory("notes", "made")), kOutside);
    EXPECT_EQ(refusal(ops->rename("notes/secret", "moved")), kOutside);
    EXPECT_EQ(refusal(ops->move("notes/secret", "")), kOutside);
    EXPECT_EQ(refusal(ops->move("a.txt", "notes")), kOutside);
    EXPECT_EQ(refusal(ops->deleteToTrash("notes/secret")), kOutside);
    EXPECT_TRUE(test::await(ops->textModifiedAt("key")) == std::nullopt);
    // A refusal alone is not enough: the outside file keeps its text, no "made" folder or moved
    // file has appeared beside it, and a.txt has not left.
    EXPECT_EQ(test::readFile(outside + "/secret"), "keep");
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"secret"});
    EXPECT_TRUE(QFile::exists(file("a.txt")));

    // A link that stays inside is an ordinary entry; one leading out is a
    // file of size 0.
    const QList<CopilotFsEntry> entries = test::await(ops->list(""));
    QStringList shown;
    for (const auto& e : entries) shown << QString("%1:%2:%3").arg(e.name).arg(e.isDirectory).arg(e.size);
    EXPECT_EQ(shown, (QStringList{"inner:1:0", "near:1:0", "a.txt:0:1", "key:0:0", "notes:0:0"}));
    EXPECT_EQ(test::await(ops->readText("near/x.txt")), "x");

    // Rename and trash act on the link itself.
    test::await(ops->rename("notes", "old-notes"));
    EXPECT_TRUE(QFileInfo(file("old-notes")).isSymLink());
    const QString trashed = test::await(ops->deleteToTrash("old-notes"));
    // The returned path is relative to the root. The trashed item is still a link, so the outside
    // folder was neither copied nor emptied.
    EXPECT_TRUE(QFileInfo(file(trashed)).isSymLink());
    EXPECT_EQ(test::readFile(outside + "/secret"), "keep");
}

TEST_F(CopilotFileOpsTest, TrashKeepsEverythingUnderATimeStampedFolder) {
    test::ScopedEnv env;
    // tzset makes the C library read TZ again, so the variable is set before the first call and
    // removed before the second. Without UTC the expected folder name would depend on the
    // machine's zone.
    env.set("TZ", "UTC");
    ::tzset();
    // Microseconds since 1970: 1,772,356,502.513 s is 2026-03-01 09:15:02.513 UTC. The folder name
    // has "-" for each ":" of the time, and each "/" of the path becomes "__" in the file name.
    test::ScopedManualClock clock(1772356502513000);
    put("src/app/main.ts", "code");
    EXPECT_EQ(test::await(ops->deleteToTrash("src/app/main.ts")),
              ".kelto/project/trash/2026-03-01T09-15-02.513/src__app__main.ts");
    EXPECT_EQ(test::readFile(file(".kelto/project/trash/2026-03-01T09-15-02.513/src__app__main.ts")), "code");
    EXPECT_FALSE(QFile::exists(file("src/app/main.ts")));
    EXPECT_EQ(refusal(ops->deleteToTrash("")), "不能删除项目根目录");
    EXPECT_EQ(refusal(ops->deleteToTrash(".")), "不能删除项目根目录");
    EXPECT_EQ(refusal(ops->deleteToTrash("gone")), "条目不存在：gone");
    env.unset("TZ");
    ::tzset();
}

TEST_F(CopilotFileOpsTest, RenameMoveAndCreateRefuseWhatTheyWouldBreak) {
    put("a.txt", "a");
    put("c.txt", "c");
    put("src/sub/x", "x");
    test::await(ops->rename("a.txt", "  b.txt  "));
    EXPECT_EQ(test::readFile(file("b.txt")), "a");
    // A separator, a parent step, a blank name and a NUL inside the text. The message repeats the
    // name as given, untrimmed, so the blank case ends in a space.
    for (const QString& bad : {QString("x/y"), QString(".."), QString(" "), QString::fromUtf8("a\0b", 3)}) {
        EXPECT_EQ(refusal(ops->rename("b.txt", bad)), "名称不合法：" + bad);
    }
    EXPECT_EQ(refusal(ops->rename("b.txt", "c.txt")), "目标已存在：c.txt");
    EXPECT_EQ(test::readFile(file("c.txt")), "c");
    EXPECT_EQ(refusal(ops->rename("zz", "y")), "条目不存在：zz");

    EXPECT_EQ(refusal(ops->move("src", "src/sub")), "不能把目录移动到它自己内部");
    test::await(ops->move("b.txt", ""));  // already there: nothing happens
    EXPECT_EQ(test::readFile(file("b.txt")), "a");
    EXPECT_EQ(refusal(ops->move("b.txt", "none")), "目标目录不存在：none");
    put("src/b.txt", "other");
    EXPECT_EQ(refusal(ops->move("b.txt", "src")), "目标位置已有同名条目：b.txt");
    test::await(ops->move("c.txt", "src/sub"));
    EXPECT_EQ(test::readFile(file("src/sub/c.txt")), "c");

    test::await(ops->createDirectory("src", " new "));
    EXPECT_TRUE(QFileInfo(file("src/new")).isDir());
    EXPECT_EQ(refusal(ops->createDirectory("src", "new")), "同名目录已存在：new");
    EXPECT_EQ(refusal(ops->createDirectory("", ".")), "名称不合法：.");
}

TEST_F(CopilotFileOpsTest, RenameNeverReplacesAnExistingTarget) {
    put("a", "a");
    put("b", "b");
    // Calls the helper itself, since `rename` may already refuse on its own check. A plain POSIX
    // rename would replace "b" silently, so the helper must throw and leave it as it was.
    EXPECT_THROW(CopilotFileOps::renameNoReplace(file("a"), file("b")), FileSystemError);
    EXPECT_EQ(test::readFile(file("b")), "b");
    CopilotFileOps::renameNoReplace(file("a"), file("c"));
    EXPECT_EQ(test::readFile(file("c")), "a");
}

TEST_F(CopilotFileOpsTest, SuggestsWhereStrayFilesBelong) {
    const QList<CopilotFsEntry> entries = {
        {"src", "src", true, 0, false},
        {"tests", "tests", true, 0, false},
        {"main.ts", "main.ts", false, 1, false},
        {".eslintrc.js", ".eslintrc.js", false, 1, false},
        {"test_api.py", "test_api.py", false, 1, false},
        {"README.md", "README.md", false, 1, false},
        {"test_late.py", "test_late.py", false, 1, false},  // past the first three files
    };
    const QList<CopilotFileSuggestion> suggestions = ops->suggestionsFor(entries);
    ASSERT_EQ(suggestions.size(), 5);
    EXPECT_EQ(suggestions[0].message,
              "「main.ts」直接放在项目根目录。这个项目的代码通常放在 src/ 下，考虑移过去（会先经你确认）。");
    EXPECT_EQ(suggestions[1].message.left(15), "「.eslintrc.js」直");
    EXPECT_EQ(suggestions[2].message.left(13), "「test_api.py」");
    EXPECT_EQ(suggestions[3].message.left(14), "「test_late.py」");
    // The test-file hint looks at the first three files only, so test_api.py, the third, gets one
    // and test_late.py, the fifth, does not.
    EXPECT_EQ(suggestions[4].message, "「test_api.py」像是测试文件，项目已有测试目录，建议归位。");
}

TEST_F(CopilotFileOpsTest, RevealsThroughTheFileManager) {
    struct FakeReveal final : FileManagerReveal {
        QStringList asked;
        QCoro::Task<bool> showItem(QString uri) override {
            asked << uri;
            co_return true;
        }
    } reveal;
    // `reveal` lives on this stack frame, so the pointer is cleared again before the function
    // returns.
    FileManagerReveal::setCurrent(&reveal);
    put("a b.txt", "x");
    test::await(ops->revealInFinder("a b.txt"));
    FileManagerReveal::setCurrent(nullptr);
    EXPECT_EQ(reveal.asked, QStringList{localFileUrl(file("a b.txt"))});
}
