/*
 * Checks how file artifacts are gathered from a runtime's JSON result, how their paths are
 * resolved against a root and sorted into kinds, which chat links may open a file, and how sizes
 * are written. The fixture builds a real directory tree with a root and a sibling outside it, so
 * existence, size and symbolic links are read from disk. Most tests feed JSON through j() and
 * compare display paths, whose order is part of what is checked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include "app/ui/runtime_artifacts.h"

namespace kelto {
namespace {

Json j(const std::string& text) { return parseJson(std::string_view(text)); }

// Each test gets its own instance and so a fresh temporary directory, which QTemporaryDir removes
// with its contents when the fixture is destroyed.
class RuntimeArtifacts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/work");
        outside = dir.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(outside));
        write(root + QStringLiteral("/a.md"), "hello");
        write(root + QStringLiteral("/sub/b.py"), "print()");
        write(outside + QStringLiteral("/secret.txt"), "x");
    }
    // ASSERT_TRUE needs a function returning void. The file is closed, and its bytes flushed, when
    // f leaves scope, before a test looks at it.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList paths(const QList<RuntimeArtifactItem>& items) const {
        QStringList out;
        for (const auto& i : items) out << i.displayPath;
        return out;
    }
    std::string r() const { return root.toStdString(); }

    QTemporaryDir dir;
    QString root;
    QString outside;
};

// Entries count as strings or as objects with a path, trimmed; the number and the object with only
// a name are skipped. An action adds paths only if it writes and succeeded. Its own artifacts list
// replaces target and data, so t2.md and never.md stay out. A move yields both its destination and
// the path in its data, while for the copy the destination in the data wins over both params.
// Memory records need the Workspace track and a writing action.
TEST_F(RuntimeArtifacts, CollectsNewestFirstWithoutDuplicates) {
    const Json result = j(R"({"artifacts":["a.md", {"path":" sub/b.py "}, 7, {"name":"x"}],
      "raw":{"artifacts":["https://example.com/x.md", "file://elsewhere/etc/passwd"],
        "actions":[
          {"action":{"name":" write_text ","target":"t1.md"},"result":{"status":"success","result":{"path":"w1.md"}}},
          {"action":{"name":"write_text","target":"t2.md"},"result":{"status":"success","artifacts":["listed.md"],"data":{"path":"never.md"}}},
          {"action":{"name":"move_path","params":{"dest":"moved.md"}},"result":{"status":"success","data":{"path":"from.md"}}},
          {"action":{"name":"copy_path","params":{"destination":"p.md","dest":"q.md"}},"result":{"status":"success","data":{"destination":"d.md"}}},
          {"action":{"name":"read_text","target":"r.md"},"result":{"status":"success","data":{"path":"r.md"}}},
          {"action":{"name":"write_text","target":"fail.md"},"result":{"status":"error"}},
          {"action":"write_text","result":{"status":"success","artifacts":["loose.md"]}},
          "not a map"],
        "memory_records":[
          {"track":"Workspace","status":"done","data":{"action":"write_json","status":"success","artifacts":["mem.json"]}},
          {"track":"Other","status":"done","data":{"action":"write_json","status":"success","artifacts":["no.json"]}},
          {"track":"Workspace","status":"done","data":{"action":"read_text","status":"success","artifacts":["no2.json"]}}],
        "extra":1},
      "ignored":"a.md"})");
    // The extra slashes after the root must not leak into the absolute or display paths.
    const auto items = runtimeArtifactsFromResult(result, root + QStringLiteral("//"));
    // This is the collecting order reversed: top-level artifacts are read first, then actions,
    // then memory records, so mem.json leads and a.md ends the list.
    EXPECT_EQ(paths(items), (QStringList{"mem.json", "d.md", "moved.md", "from.md", "listed.md", "t1.md", "w1.md",
                                         "sub/b.py", "a.md"}));
    const auto& a = items.last();
    EXPECT_EQ(a.absolutePath, root + QStringLiteral("/a.md"));
    EXPECT_EQ(a.fileName, QStringLiteral("a.md"));
    EXPECT_EQ(a.kind, RuntimeArtifactKind::markdown);
    EXPECT_TRUE(a.exists);
    EXPECT_EQ(a.size, 5);
    EXPECT_TRUE(a.modified.has_value());
    // Deleted (never written) files still count, with nothing known of them.
    const auto& mem = items.first();
    EXPECT_FALSE(mem.exists);
    EXPECT_EQ(mem.size, 0);
    EXPECT_FALSE(mem.modified.has_value());
    EXPECT_EQ(items[items.size() - 2].kind, RuntimeArtifactKind::code);
}

TEST_F(RuntimeArtifacts, SameFileOnceAndTheCap) {
    std::string list;
    for (int i = 0; i < 60; ++i) list += "\"f" + std::to_string(i) + ".txt\",";
    list += "\"" + r() + "/a.md\", \"file://" + r() + "/a.md\", \"a.md\"";
    const auto items = runtimeArtifactsFromResult(j("{\"artifacts\":[" + list + "]}"), root);
    ASSERT_EQ(items.size(), 48);
    EXPECT_EQ(items[0].displayPath, QStringLiteral("a.md"));
    EXPECT_EQ(items[1].displayPath, QStringLiteral("f59.txt"));
    EXPECT_EQ(items[47].displayPath, QStringLiteral("f13.txt"));
}

TEST_F(RuntimeArtifacts, PathsOutsideTheRootAndWithoutRoot) {
    // A path below the root is shown relative to it, one outside in full. rel/x.log does not exist
    // and is still resolved against the root.
    const auto items = runtimeArtifactsFromResult(
        j("{\"artifacts\":[\"" + outside.toStdString() + "/secret.txt\", \"rel/x.log\", \"" + r() + "/sub\"]}"), root);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].displayPath, QStringLiteral("sub"));
    EXPECT_EQ(items[0].kind, RuntimeArtifactKind::directory);
    EXPECT_EQ(items[1].absolutePath, root + QStringLiteral("/rel/x.log"));
    EXPECT_EQ(items[2].displayPath, outside + QStringLiteral("/secret.txt"));
    // A blank root counts as none, so a relative path stays as it was given.
    EXPECT_EQ(runtimeArtifactsFromResult(j(R"({"artifacts":["rel/x.log"]})"), QStringLiteral(" "))[0].absolutePath,
              QStringLiteral("rel/x.log"));
}

TEST_F(RuntimeArtifacts, BadShapes) {
    // Wrong types at each level yield an empty list instead of an error: the whole result, the
    // lists inside it, an action's result given as a bare string, and a successful write that
    // names no path. The last row holds blank entries, other schemes, a foreign host and a null
    // path.
    const char* results[] = {
        R"(null)",
        R"([])",
        R"("text")",
        R"({"artifacts":"a.md"})",
        R"({"raw":"x","artifacts":{"a":"b"}})",
        R"({"raw":{"actions":{"a":1},"memory_records":"x"}})",
        R"({"raw":{"actions":[{"action":{"name":"write_text","target":"t.md"},"result":"success"}]}})",
        R"({"raw":{"actions":[{"action":{"name":"write_text"},"result":{"status":"success","result":"x","data":[1]}}]}})",
        R"({"artifacts":["", "   ", "mailto:x@y", "http://h/a.md", "file://other/a.md", {"path":null}]})",
    };
    for (const char* r : results) EXPECT_TRUE(runtimeArtifactsFromResult(j(r), root).isEmpty()) << r;
}

TEST_F(RuntimeArtifacts, FilePathTestAndKinds) {
    EXPECT_TRUE(isRuntimeArtifactFilePath(QStringLiteral("/a b/c.md")));
    EXPECT_TRUE(isRuntimeArtifactFilePath(QStringLiteral("a.md")));
    EXPECT_TRUE(isRuntimeArtifactFilePath(QStringLiteral("file:///a.md")));
    // An empty host and localhost both mean this machine; another host, or a URI with no path at
    // all, is refused.
    EXPECT_TRUE(isRuntimeArtifactFilePath(QStringLiteral("file://localhost/a.md")));
    EXPECT_FALSE(isRuntimeArtifactFilePath(QStringLiteral("file://")));
    EXPECT_FALSE(isRuntimeArtifactFilePath(QStringLiteral("file://host/a.md")));
    EXPECT_FALSE(isRuntimeArtifactFilePath(QStringLiteral("https://a/b.md")));
    // The extension decides, whatever its case: x.PNG is an image. Only the last suffix would be
    // gz in x.tar.gz, and that falls to other, as does a name without an extension.
    const std::pair<const char*, RuntimeArtifactKind> kinds[] = {
        {"x.PNG", RuntimeArtifactKind::image},        {"x.markdown", RuntimeArtifactKind::markdown},
        {"x.json", RuntimeArtifactKind::json},        {"x.pdf", RuntimeArtifactKind::pdf},
        {"x.xlsx", RuntimeArtifactKind::spreadsheet}, {"x.rtf", RuntimeArtifactKind::document},
        {"x.odp", RuntimeArtifactKind::presentation}, {"x.htm", RuntimeArtifactKind::web},
        {"x.zsh", RuntimeArtifactKind::code},         {"x.conf", RuntimeArtifactKind::text},
        {"Makefile", RuntimeArtifactKind::other},     {"x.tar.gz", RuntimeArtifactKind::other},
    };
    for (const auto& [p, k] : kinds) EXPECT_EQ(runtimeArtifactKind(QString::fromUtf8(p), false), k) << p;
}

TEST_F(RuntimeArtifacts, ChatLinks) {
    // The links must really be created: without leak.txt on disk its refusal below would prove no
    // more than that of missing.md.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/secret.txt")).constData(),
                        QFile::encodeName(root + QStringLiteral("/leak.txt")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/a.md")).constData(),
                        QFile::encodeName(root + QStringLiteral("/inner.md")).constData()),
              0);
    const QString fileUri = QUrl::fromLocalFile(root + QStringLiteral("/a.md")).toString();
    const auto item = artifactForChatLink(fileUri, root);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->displayPath, QStringLiteral("a.md"));
    EXPECT_TRUE(artifactForChatLink(QStringLiteral("sub/b.py"), root).has_value());
    EXPECT_TRUE(artifactForChatLink(QStringLiteral("file://localhost") + root + QStringLiteral("/a.md"), root));
    EXPECT_TRUE(artifactForChatLink(QStringLiteral("inner.md"), root).has_value());
    // secret.txt exists, so the absolute path, the link and the ../ path to it are refused for
    // where they lead, not for a missing file.
    const QString refused[] = {
        QString(),
        QStringLiteral("  "),
        QStringLiteral("https://example.com/a.md"),
        QStringLiteral("file://host") + root + QStringLiteral("/a.md"),
        outside + QStringLiteral("/secret.txt"),
        QStringLiteral("leak.txt"),  // a link inside pointing outside
        QStringLiteral("missing.md"),
        QStringLiteral("../outside/secret.txt"),
        root + QStringLiteral("x/a.md"),  // a sibling whose name starts like the root
    };
    for (const auto& link : refused) EXPECT_FALSE(artifactForChatLink(link, root).has_value()) << link.toStdString();
}

TEST(ArtifactSize, SwitchesUnitAtOneKibibyteAndOneMebibyte) {
    // The unit is chosen from the byte count before rounding: 1048575 is still below a mebibyte
    // and reads 1024.0 KB, though one more byte gives 1.0 MB. 1536 / 1024 shows the single
    // decimal, 1.5.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {5 * 1048576 + 104858, "5.1 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(artifactSize(bytes), QString::fromLatin1(text)) << bytes;
}

}  // namespace
}  // namespace kelto
