/*
 * Checks when a finished chat reply offers files and which files those are. Whole-token matching
 * is tested directly on strings, while the other tests pass a message list, a flag and a runtime
 * state to chatArtifactsForCompletedReply. A fixture creates empty files in a temporary workspace,
 * and the tests fill state.artifacts and write replies naming those files. An offer therefore
 * depends on the reply text, the state and the disk together.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/conversation/chat_reply_artifacts.h"
#include "app/ui/runtime_artifacts.h"

namespace kelto {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

ChatMessage message(const char* author, const QString& text, ChatMessageKind kind) {
    ChatMessage m;
    m.author = u(author);
    m.text = text;
    m.kind = kind;
    return m;
}

TEST(ChatReplyArtifacts, WholeTokens) {
    const QString p = u("/w/out/report.md");
    // A full stop alone does not settle where a token ends: before a space or the end of the text
    // it closes the path, but in report.md.bak it continues it.
    const std::pair<const char*, bool> cases[] = {
        {"/w/out/report.md", true},
        {"见 /w/out/report.md。", true},
        {"see /w/out/report.md.", true},
        {"see /w/out/report.md. Next", true},
        {"(/w/out/report.md)", true},
        {"「/w/out/report.md」", true},
        {"`/w/out/report.md`", true},
        {"see\u3000/w/out/report.md！", true},
        {"/w/out/report.md.bak", false},
        {"/w/out/report.mdx", false},
        {"x/w/out/report.md", false},
        {"/w/out/report.md/more", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(mentionsAsToken(u(text), p), expected) << text;
    // Every character of the value is literal.
    EXPECT_FALSE(mentionsAsToken(u("a-b"), u("a.b")));
    // Read as a regular expression, the plus and the parentheses would be operators and this name
    // would not match itself.
    EXPECT_TRUE(mentionsAsToken(u("see a+b(1).md"), u("a+b(1).md")));
}

class ChatReplyArtifactsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // index.html exists in two folders so that a bare name can be ambiguous, and there are
        // seven f files because the cap is six.
        for (const char* rel : {"a/index.html", "b/index.html", "report.md", "notes.txt", "f1.md", "f2.md", "f3.md",
                                "f4.md", "f5.md", "f6.md", "f7.md"}) {
            const QString path = root + QLatin1Char('/') + u(rel);
            // Opening a QFile for writing creates the file but not its folders, so a/ and b/ have
            // to exist first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        state.status = u("completed");
        state.workspaceRoot = root;
    }
    RuntimeArtifactItem artifact(const char* rel) const {
        return runtimeArtifactFromPath(root + QLatin1Char('/') + u(rel), root);
    }
    // The smallest conversation that can lead to an offer: a user message, then an answer by
    // exactly "Kelto". Both optional values go on the answer only; the parameter dir hides the
    // fixture's temporary folder of the same name.
    QList<ChatMessage> turn(const QString& reply, std::optional<QString> dir = std::nullopt,
                            std::optional<QString> runtimeState = std::nullopt) const {
        ChatMessage user = message("你", u("make files"), ChatMessageKind::user);
        ChatMessage answer = message("Kelto", reply, ChatMessageKind::assistant);
        answer.artifactDir = std::move(dir);
        answer.runtimeState = std::move(runtimeState);
        return {user, answer};
    }
    // No offer and an empty offer both come out as an empty list, so tests that must tell them
    // apart check the optional itself.
    QStringList names(const std::optional<QList<RuntimeArtifactItem>>& items) const {
        QStringList out;
        if (items) {
            for (const auto& i : *items) out << i.displayPath;
        }
        return out;
    }
    QString path(const char* rel) const { return root + QLatin1Char('/') + u(rel); }

    QTemporaryDir dir;
    QString root;
    RuntimeUiState state;
};

// Starts from an offer that succeeds and then changes one condition at a time on a copy, so that a
// refusal has a single cause.
TEST_F(ChatReplyArtifactsFixture, WhenNothingIsOffered) {
    state.artifacts = {artifact("report.md")};
    const QString reply = u("写好了 ") + path("report.md") + u("。");
    EXPECT_TRUE(chatArtifactsForCompletedReply(turn(reply), false, state).has_value());
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply), true, state));
    auto failed = state;
    failed.status = u("failed");
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply), false, failed));
    auto none = state;
    none.artifacts.clear();
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply), false, none));
    auto userLast = turn(reply);
    userLast << message("你", u("again"), ChatMessageKind::user);
    EXPECT_FALSE(chatArtifactsForCompletedReply(userLast, false, state));
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply).mid(1), false, state));  // no user message
    auto otherAuthor = turn(reply);
    // The author is compared with case: "kelto" is not "Kelto".
    otherAuthor[1].author = u("kelto");
    EXPECT_FALSE(chatArtifactsForCompletedReply(otherAuthor, false, state));
    // The answer's own runtime state counts besides the shared one: "failed" refuses although
    // state.status is "completed", while an unset value does not refuse.
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply, std::nullopt, u("failed")), false, state));
    EXPECT_TRUE(chatArtifactsForCompletedReply(turn(reply, std::nullopt, u("completed")), false, state));
    auto withDir = state;
    withDir.artifactDir = u("/runs/1");
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(reply, u("/runs/2")), false, withDir));
    // Spaces around the message's folder are ignored, so " /runs/1 " equals "/runs/1".
    EXPECT_TRUE(chatArtifactsForCompletedReply(turn(reply, u(" /runs/1 ")), false, withDir));
    // Named as part of a longer path: not offered, so nothing at all.
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(path("report.md") + u("x")), false, state));
}

TEST_F(ChatReplyArtifactsFixture, WhichFiles) {
    state.artifacts = {artifact("a/index.html"), artifact("b/index.html"), artifact("report.md"),
                       artifact("notes.txt")};
    // A non-unique name offers neither; a unique one only with both folders known.
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(u("打开 index.html 看看")), false, state));
    // report.md is unique among the four artifacts, but neither the message nor the state has a
    // folder yet.
    EXPECT_FALSE(chatArtifactsForCompletedReply(turn(u("见 report.md。")), false, state));
    state.artifactDir = u("/runs/1");
    EXPECT_EQ(
        names(chatArtifactsForCompletedReply(turn(u("见 report.md。 和 index.html"), u("/runs/1")), false, state)),
        QStringList{u("report.md")});
    // A file URI counts, in the state's order.
    const QString uri = QUrl::fromLocalFile(path("notes.txt")).toString();
    // The message has no folder here, yet a full path or URI is enough. The reply names notes.txt
    // first, but b/index.html comes earlier in state.artifacts.
    EXPECT_EQ(names(chatArtifactsForCompletedReply(turn(uri + u(" 以及 ") + path("b/index.html")), false, state)),
              (QStringList{u("b/index.html"), u("notes.txt")}));
}

TEST_F(ChatReplyArtifactsFixture, CapDuplicatesAndMissingFiles) {
    QString reply;
    for (const char* f : {"f1.md", "f2.md", "f3.md", "f4.md", "f5.md", "f6.md", "f7.md"}) {
        state.artifacts << artifact(f);
        reply += path(f) + u(" ");
    }
    // Seven files are named and six offered; f7.md, last in the state, is the one left out.
    EXPECT_EQ(names(chatArtifactsForCompletedReply(turn(reply), false, state)),
              (QStringList{u("f1.md"), u("f2.md"), u("f3.md"), u("f4.md"), u("f5.md"), u("f6.md")}));
    // Listed twice, gone from disk, or outside the workspace: each skipped without counting.
    QFile::remove(path("f1.md"));
    auto outside = runtimeArtifactFromPath(u("/etc/hostname"), root);
    state.artifacts.prepend(outside);
    // After the prepend the list is hostname, f1, f2 and so on, so index 2 puts the second f2.md
    // right before the first.
    state.artifacts.insert(2, artifact("f2.md"));
    reply += u("/etc/hostname");
    // Of nine entries, hostname, the deleted f1.md and one f2.md drop out. Six remain; had the
    // skipped ones used up places, f7.md would be missing.
    EXPECT_EQ(names(chatArtifactsForCompletedReply(turn(reply), false, state)),
              (QStringList{u("f2.md"), u("f3.md"), u("f4.md"), u("f5.md"), u("f6.md"), u("f7.md")}));
}

}  // namespace
}  // namespace kelto
