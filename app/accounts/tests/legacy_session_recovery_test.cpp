/*
 * Tests the recovery of old chat files on real folders: listing the sources, reading one into a
 * snapshot, checking that the file has not changed since, and merging ticked conversations into an
 * account's state. LegacyTree builds the files, links and fifos, and its files() map is compared
 * before and after to show that recovery leaves the originals alone. failureOf() turns a thrown
 * failure into its text, so the refusals are checked by the sentence the user would read.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "app/accounts/legacy_session_recovery.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Holds three projects, but "gone" is also listed as deleted, so a snapshot has two. p1 carries a
// pin and metadata that a merge must drop, and p2 has no title, which brings out the fallback
// name.
const QByteArray kRootFile = R"({
  "schemaVersion": 1,
  "projects": {
    "p1": {"title": "周报", "messages": [
      {"author": "你", "text": "帮我整理周报", "createdAt": "2025-03-01T09:00:00.000", "metadata": {"kind": "user"}},
      {"author": "Kelto", "text": "已整理好。", "metadata": {"kind": "assistant", "taskId": "t1"}}],
      "pinned": true, "updatedAt": "2025-03-01T09:05:00.000"},
    "p2": {"messages": []},
    "gone": {"title": "已删除"}
  },
  "deletedProjectIds": ["gone"]
})";

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A legacy tree whose every file is checked for unchanged bytes and mtime.
class LegacyTree {
public:
    // Uses a subfolder of the temporary directory, so tests can refer to a root that exists and is
    // empty.
    LegacyTree() : m_root(m_dir.path() + "/WendrixFlutter") { QDir().mkpath(m_root); }
    const QString& root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + '/' + relative; }
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        test::writeFile(path(relative), bytes);
    }
    // The target may be a file or a folder. ASSERT_EQ returns from this helper alone, so after a
    // failed link the test body carries on with the failure recorded.
    void link(const QString& target, const QString& relative) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), path(relative).toLocal8Bit().constData()), 0);
    }
    // Bytes and modification time of every regular file in the tree.
    std::map<QString, std::pair<QByteArray, qint64>> files() const {
        std::map<QString, std::pair<QByteArray, qint64>> out;
        QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            struct stat st {};
            // The iterator also yields links and fifos. lstat looks at the entry itself and not at
            // a link's target, so a link is skipped here and not counted as the file it points to.
            if (::lstat(p.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Whole nanoseconds, so two writes within one second can still differ: 2 s and 5 ns
            // become 2000000005.
            const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            // A file over 1,000,000 bytes is stood for by its size, which spares reading the huge
            // sparse file into memory. For such a file a change of the same length shows in the
            // mtime alone.
            out[p] = {st.st_size > 1'000'000 ? QByteArray::number(qint64(st.st_size)) : test::readFile(p), mtime};
        }
        return out;
    }

private:
    // Must stay declared before m_root, whose initialiser calls m_dir.path(); members are built in
    // declaration order. Its destructor removes the whole tree.
    QTemporaryDir m_dir;
    QString m_root;
};

// Returns an empty string when run() throws nothing. A Failure caught by the second handler gets
// the prefix "other: ", so it cannot equal an expected recovery message. Exceptions of other types
// pass through to the test framework.
QString failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const LegacyRecoveryFailure& e) {
        return e.message();
    } catch (const Failure& e) {
        return QStringLiteral("other: ") + e.toString();
    }
    return {};
}

QStringList paths(const QList<LegacySessionSource>& sources) {
    QStringList out;
    for (const auto& s : sources) out << s.relativePath;
    return out;
}

// Builds a valid file with count empty projects, the comma going before each one but the first. A
// count of 2 gives {"schemaVersion": 1, "projects": {"p0": {},"p1": {}}}.
QByteArray projectsFile(int count) {
    QByteArray text = R"({"schemaVersion": 1, "projects": {)";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + QByteArray("\"p") + QByteArray::number(i) + "\": {}";
    return text + "}}";
}

TEST(LegacySessionRecovery, ListsOnlyRegularFilesReachedWithoutLinks) {
    LegacyTree tree;
    LegacySessionRecovery recovery(tree.root());
    EXPECT_TRUE(recovery.listSourcesNow().isEmpty());

    tree.write("session_state.json", kRootFile);
    tree.write("accounts/alice/session_state.json", kRootFile);
    tree.write("accounts/a b/session_state.json", kRootFile);   // a space in the name
    tree.link(tree.path("accounts/alice"), "accounts/linked");  // a linked folder
    tree.write("elsewhere.json", kRootFile);
    tree.link(tree.path("elsewhere.json"), "accounts/bob/session_state.json");  // a linked file
    QDir().mkpath(tree.path("accounts/dir/session_state.json"));                // a folder
    QDir().mkpath(tree.path("accounts/fifo"));
    // A plain open of a fifo for reading blocks until a writer comes, and none ever does here, so
    // code that opened this entry that way would hang the test.
    ASSERT_EQ(::mkfifo(tree.path("accounts/fifo/session_state.json").toLocal8Bit().constData(), 0600), 0);
    QDir().mkpath(tree.path("accounts/empty"));
    // Taken once the tree is complete, so the comparison at the end sees the effect of recovery
    // and not of the set-up.
    const auto before = tree.files();

    // Two of the entries qualify. "a b" falls out for its space, "linked" and "bob" for their
    // links, "dir" and "fifo" for not being regular files, and "empty" for having no file.
    EXPECT_EQ(paths(test::await(recovery.listSources())),
              (QStringList{"accounts/alice/session_state.json", "session_state.json"}));
    EXPECT_EQ(LegacySessionSource{"session_state.json"}.label(), "旧版未分账号记录");
    EXPECT_EQ(LegacySessionSource{"accounts/alice/session_state.json"}.label(), "旧账号目录：alice");

    // A root that is a link, or not there, lists nothing.
    QTemporaryDir other;
    // The link points to a root that does have sources, so an empty list shows that the link
    // itself was refused.
    ASSERT_EQ(::symlink(tree.root().toLocal8Bit().constData(), (other.path() + "/root").toLocal8Bit().constData()), 0);
    EXPECT_TRUE(LegacySessionRecovery(other.path() + "/root").listSourcesNow().isEmpty());
    EXPECT_TRUE(LegacySessionRecovery(other.path() + "/missing").listSourcesNow().isEmpty());
    // A root file that is itself a link is not listed.
    LegacyTree linkedRoot;
    linkedRoot.link(tree.path("elsewhere.json"), "session_state.json");
    EXPECT_TRUE(LegacySessionRecovery(linkedRoot.root()).listSourcesNow().isEmpty());
    EXPECT_EQ(tree.files(), before);
}

// There are 301 candidates, 300 accounts and the root file. "session_state.json" sorts after every
// "accounts/..." path, so cutting a sorted list at 250 would lose it; the test wants it kept and
// the result still sorted. The zero-padded names run from u000 to u299.
TEST(LegacySessionRecovery, ListsAtMost250Sources) {
    LegacyTree tree;
    tree.write("session_state.json", "{}");
    for (int i = 0; i < 300; ++i)
        tree.write(QStringLiteral("accounts/u%1/session_state.json").arg(i, 3, 10, QChar('0')), "{}");
    const QStringList listed = paths(LegacySessionRecovery(tree.root()).listSourcesNow());
    EXPECT_EQ(listed.size(), 250);
    EXPECT_TRUE(listed.contains("session_state.json"));
    QStringList sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
}

TEST(LegacySessionRecovery, RefusesEveryBadFileWithItsOwnTextAndTouchesNothing) {
    LegacyTree tree;
    const QString moved = "记录已移动、是链接或不是普通文件，请刷新。";
    const QString invalid = "旧记录位置无效。";
    const QString damaged = "旧记录格式损坏，原文件未修改。";
    const QString unsupported = "不支持这份记录的版本或结构，原文件未修改。";
    tree.write("elsewhere.json", kRootFile);
    tree.link(tree.path("elsewhere.json"), "accounts/link/session_state.json");
    // Here the folder is the link, while in the case above it is the file inside; both must be
    // refused.
    tree.link(tree.path("accounts/link"), "accounts/linkdir");
    QDir().mkpath(tree.path("accounts/folder/session_state.json"));
    QDir().mkpath(tree.path("accounts/fifo"));
    ASSERT_EQ(::mkfifo(tree.path("accounts/fifo/session_state.json").toLocal8Bit().constData(), 0600), 0);
    {
        QDir().mkpath(tree.path("accounts/huge"));
        QFile huge(tree.path("accounts/huge/session_state.json"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // Resizing sets the length one byte over the limit without writing 32 MB of data.
        ASSERT_TRUE(huge.resize(LegacySessionRecovery::kMaxFileBytes + 1));  // sparse
    }
    struct Content {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // Bad bytes or bad syntax give the damaged text: C3 28 is a lead byte without its
    // continuation, C0 AF an overlong form of "/", and EF BB BF a byte order mark. Well-formed
    // JSON of the wrong shape gives the unsupported text. The last two rows stand on either side
    // of the project limit, 2501 refused and 2500 accepted, and an empty message means that the
    // read succeeds.
    const Content contents[] = {
        {"utf8", QByteArray(R"({"schemaVersion": 1, "projects": {"a": {"title": ")") + "\xC3\x28" + "\"}}}", damaged},
        {"overlong", QByteArray(R"({"schemaVersion": 1, "projects": {"a": {"title": ")") + "\xC0\xAF" + "\"}}}",
         damaged},
        {"bom", "\xEF\xBB\xBF{\"schemaVersion\": 1, \"projects\": {}}", damaged},
        {"text", "not json", damaged},
        {"truncated", R"({"schemaVersion": 1, "projects": {)", damaged},
        {"v2", R"({"schemaVersion": 2, "projects": {}})", unsupported},
        {"vtext", R"({"schemaVersion": "1", "projects": {}})", unsupported},
        {"vfloat", R"({"schemaVersion": 1.5, "projects": {}})", unsupported},
        {"noversion", R"({"projects": {}})", unsupported},
        {"list", R"({"schemaVersion": 1, "projects": []})", unsupported},
        {"noprojects", R"({"schemaVersion": 1})", unsupported},
        {"member", R"({"schemaVersion": 1, "projects": {"a": {}, "b": 5}})", unsupported},
        {"array", R"([1])", unsupported},
        {"many", projectsFile(2501), unsupported},
        {"enough", projectsFile(2500), QString()},
    };
    for (const Content& c : contents) tree.write(QStringLiteral("accounts/%1/session_state.json").arg(c.name), c.bytes);
    const auto before = tree.files();

    LegacySessionRecovery recovery(tree.root());
    struct Case {
        QString relative;
        QString message;
    };
    // None of the paths marked invalid exists in this tree. Getting that text and not the "moved"
    // one shows that the form of a path is judged before the disk is consulted. The row ending in
    // a newline catches a pattern whose end anchor would let one through.
    QList<Case> cases = {
        {"../session_state.json", invalid},
        {"accounts/../session_state.json", invalid},
        {"accounts/./session_state.json", invalid},
        {"accounts/x/y/session_state.json", invalid},
        {"accounts/a b/session_state.json", invalid},
        {"accounts/x/session_state.json\n", invalid},
        {"session_state.json", moved},  // not there
        {"accounts/link/session_state.json", moved},
        {"accounts/linkdir/session_state.json", moved},
        {"accounts/folder/session_state.json", moved},
        {"accounts/fifo/session_state.json", moved},
        {"accounts/huge/session_state.json", "旧记录超过 32 MB，请先拆分备份。"},
    };
    for (const Content& c : contents)
        cases << Case{QStringLiteral("accounts/%1/session_state.json").arg(c.name), c.message};
    for (const Case& c : cases) {
        // The relative path is printed on a mismatch, since all the cases share this one line.
        EXPECT_EQ(failureOf([&] { recovery.readNow({c.relative}); }), c.message) << c.relative.toStdString();
    }
    // The root here is a regular file, which has a message of its own, unlike a missing source
    // inside a good root.
    EXPECT_EQ(failureOf([&] { LegacySessionRecovery(tree.path("elsewhere.json")).readNow({"session_state.json"}); }),
              "旧记录目录不可用。");
    // The accepted file goes through the asynchronous read as well, and none of its 2500 projects
    // may be lost.
    EXPECT_EQ(test::await(recovery.read({"accounts/enough/session_state.json"})).projects.size(), 2500);
    EXPECT_EQ(tree.files(), before);
}

TEST(LegacySessionRecovery, ReadsASnapshotAndNoticesAChangeBeforeTheImport) {
    LegacyTree tree;
    tree.write("session_state.json", kRootFile);
    LegacySessionRecovery recovery(tree.root());
    const LegacySessionSnapshot snapshot = test::await(recovery.read({"session_state.json"}));
    // The digest covers the raw bytes of the file, as lower-case hex, and not the parsed content.
    EXPECT_EQ(snapshot.digest, sha256(kRootFile));
    ASSERT_EQ(snapshot.projects.size(), 2);  // "gone" is listed as deleted
    EXPECT_EQ(snapshot.projects[0].id, "p1");
    EXPECT_EQ(snapshot.projects[1].id, "p2");
    // Passes by not throwing; a failure here would escape and fail the test.
    test::await(recovery.validateUnchanged(snapshot));

    // A trailing space leaves the JSON's meaning as it was, yet it must count as a change.
    tree.write("session_state.json", kRootFile + " ");
    EXPECT_EQ(failureOf([&] { test::await(recovery.validateUnchanged(snapshot)); }),
              "预览后旧记录发生了变化，请刷新并重新确认。");
    // A file that is gone gets the "moved" text and not the "changed" one.
    QFile::remove(tree.path("session_state.json"));
    EXPECT_EQ(failureOf([&] { recovery.validateUnchangedNow(snapshot); }),
              "记录已移动、是链接或不是普通文件，请刷新。");
}

TEST(LegacySessionSnapshot, MergesTickedConversationsOnceUnderNewIds) {
    LegacyTree tree;
    tree.write("session_state.json", kRootFile);
    const LegacySessionSnapshot snapshot = LegacySessionRecovery(tree.root()).readNow({"session_state.json"});
    const QString d = snapshot.digest;
    // The new id is made from the file's digest and the hash of the old id. The same conversation
    // from the same file therefore gets the same id each time, which is how a repeated merge
    // recognises it. The group id below uses the digest alone, so one file makes one group.
    const QString p1 = "recovered-" + d + "-" + sha256("p1");
    const QString p2 = "recovered-" + d + "-" + sha256("p2");
    EXPECT_EQ(LegacySessionSnapshot::recoveredProjectId(d, "p1"), p1);

    LocalSessionState account = LocalSessionState::fromJson(parseJson(std::string_view(
        R"({"schemaVersion": 1, "activeProjectId": "mine", "projects": {"mine": {"title": "我的"}},
            "projectGroups": [{"id": "g", "title": "组"}], "updatedAt": "2025-04-01T00:00:00.000"})")));
    const LocalSessionState merged = snapshot.mergeInto(account, {"p1", "p2"});
    ASSERT_EQ(merged.projects.size(), 3);
    // The account's own project keeps its place, and the recovered ones follow in file order.
    EXPECT_EQ(merged.projects[0].id, "mine");
    const LocalProjectSession& first = merged.projects[1];
    EXPECT_EQ(first.id, p1);
    EXPECT_EQ(first.title, QStringLiteral("周报"));
    EXPECT_EQ(first.groupId, "recovered-" + d);
    // p1 is pinned in the old file; the pin is not carried over, while its title and times are.
    EXPECT_FALSE(first.pinned);
    EXPECT_EQ(first.updatedAt, snapshot.projects[0].updatedAt);
    ASSERT_EQ(first.messages.size(), 2);
    EXPECT_EQ(first.messages[0].author, "你");
    EXPECT_EQ(first.messages[0].text, "帮我整理周报");
    EXPECT_EQ(first.messages[0].createdAt, snapshot.projects[0].messages[0].createdAt);
    // The old metadata, such as the taskId "t1" on the second message, must not reach the account.
    EXPECT_TRUE(first.messages[0].metadata.isEmpty());
    EXPECT_TRUE(first.messages[1].metadata.isEmpty());
    EXPECT_EQ(merged.projects[2].title, QStringLiteral("恢复的对话"));
    ASSERT_EQ(merged.projectGroups.size(), 2);
    EXPECT_EQ(merged.projectGroups[1], (LocalProjectGroup{"recovered-" + d, "恢复的旧记录"}));
    // A merge neither switches the open conversation nor touches the account's own time stamp.
    EXPECT_EQ(merged.activeProjectId, account.activeProjectId);
    EXPECT_EQ(merged.updatedAt, account.updatedAt);

    // Again: nothing added, no second group.
    const LocalSessionState twice = snapshot.mergeInto(merged, {"p1", "p2"});
    EXPECT_EQ(twice, merged);
    // A recovered conversation the user removed later stays removed.
    LocalSessionState removed = merged;
    // Index 1 is p1, after "mine". Its new id is marked as deleted, so the merge leaves "mine" and
    // p2, two projects.
    removed.projects.removeAt(1);
    removed.deletedProjectIds << p1;
    EXPECT_EQ(snapshot.mergeInto(removed, {"p1"}).projects.size(), 2);
    // Nothing grew: no group is added.
    LocalSessionState bare = account;
    bare.deletedProjectIds << p1;
    // The one group is the account's own "g".
    EXPECT_EQ(snapshot.mergeInto(bare, {"p1"}).projectGroups.size(), 1);

    // The three bad choices are an empty set, a conversation deleted in the old file, and a known
    // id beside an unknown one. The last shows that a partly valid choice is refused whole.
    for (const QSet<QString>& bad : {QSet<QString>{}, QSet<QString>{"gone"}, QSet<QString>{"p1", "zzz"}})
        EXPECT_EQ(failureOf([&] { snapshot.mergeInto(account, bad); }), "请重新选择要恢复的对话。");
}

}  // namespace
}  // namespace kelto
