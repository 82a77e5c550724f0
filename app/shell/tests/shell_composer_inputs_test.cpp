/*
 * Checks how files, window captures and pasted images become attachments of the composer, and how
 * a conversation gets its workspace folder. Both fixtures build on the shared conversation
 * operations fixture with two conversations, "a" being the active one. Answers come from a
 * scripted clipboard channel and scripted dialogs, with delays on a manual clock, so a test can
 * switch conversation or paste again while a call is still waiting. What counts afterwards is the
 * attachment list, the notices and what was stored.
 */
#include <gtest/gtest.h>

#include "app/shell/tests/conversation_operations_fixture.h"
#include "engine/failure.h"

namespace kelto {
namespace {

AttachmentItem file(const QString& path, std::optional<QString> mime = std::nullopt) {
    AttachmentItem item;
    item.path = path;
    item.mimeType = std::move(mime);
    return item;
}

// The desktop context is what sets a capture apart from an ordinary image file, and a later
// capture replaces the one before it.
AttachmentItem capture(const QString& window) {
    AttachmentItem item = file("/tmp/" + window + ".png", "image/png");
    Json context = Json::object();
    context["window"] = window.toStdString();
    item.desktopContext = context;
    return item;
}

// One entry as the clipboard channel returns it. The label is the name a failure notice shows,
// while the path is what gets converted.
Json pasted(const QString& name) {
    Json item = Json::object();
    item["path"] = ("/clip/" + name).toStdString();
    item["label"] = name.toStdString();
    item["mimeType"] = "image/png";
    return item;
}

class ComposerInputsTest : public test::ConversationOperationsTest {
protected:
    ComposerInputsTest() {
        conversation("a", "A");
        conversation("b", "B");
        // "readAttachments" answers `clipboard`, throws `readFailure` or first
        // waits `readDelayMs` on the clock; "prepareImage" converts every
        // path but those in `unconvertible`, after `prepareDelayMs`.
        messenger.setHandler(ChannelSide::Host, PasteboardAttachmentService::kChannel,
                             [this](const QString& method, const Json& args) -> QCoro::Task<Json> {
                                 if (method == "readAttachments") {
                                     ++reads;
                                     // The wait comes before the failure, so a slow read can also
                                     // be one that fails. It runs on the current clock and ends
                                     // when the test advances it.
                                     if (readDelayMs > 0) co_await sleepFor(Clock::current(), readDelayMs);
                                     if (readFailure) throw ChannelError(*readFailure, "no", readDetails);
                                     co_return clipboard;
                                 }
                                 if (prepareDelayMs > 0) co_await sleepFor(Clock::current(), prepareDelayMs);
                                 const QString path = QString::fromStdString(args["path"].get<std::string>());
                                 if (unconvertible.contains(path)) throw ChannelError("convert_failed", "bad image");
                                 Json reply = Json::object();
                                 // Appending the suffix makes a conversion visible:
                                 // "/clip/one.png" comes back as "/clip/one.png.jpg".
                                 reply["path"] = (path + ".jpg").toStdString();
                                 reply["mimeType"] = "image/jpeg";
                                 co_return reply;
                             });
    }
    ShellComposerInputs& inputs() { return ops().inputs(); }
    QStringList paths() {
        QStringList out;
        for (const AttachmentItem& item : conversations().composerAttachments) out.append(item.path);
        return out;
    }

    Json clipboard = Json::array();
    std::optional<QString> readFailure;
    Json readDetails = nullptr;
    qint64 readDelayMs = 0;
    qint64 prepareDelayMs = 0;
    QStringList unconvertible;
    int reads = 0;
};

TEST_F(ComposerInputsTest, AFileAddedTwiceIsKeptOnceAndACaptureReplacesTheLast) {
    dialogs->filesAnswer = {"/tmp/notes.txt"};
    test::await(inputs().addAttachment());
    // The picked file may still be on its way into the list when the call returns, hence the wait.
    ASSERT_TRUE(test::spinUntil([&] { return conversations().composerAttachments.size() == 1; }));
    // Paths are compared after trimming, so the padded one and its plain twin both match the file
    // already there.
    test::await(inputs().addAttachments({file("  /tmp/notes.txt "), file("/tmp/notes.txt")}));
    EXPECT_EQ(paths(), QStringList{"/tmp/notes.txt"});
    EXPECT_TRUE(neighbours->log.contains("space.remember a /tmp/notes.txt 添加过的附件"));

    neighbours->captureAnswer = capture("editor");
    test::await(inputs().captureApplication());
    neighbours->captureAnswer = capture("browser");
    test::await(inputs().captureApplication());
    // The browser capture took the place of the editor one, while the ordinary file stayed.
    EXPECT_EQ(paths(), QStringList({"/tmp/notes.txt", "/tmp/browser.png"}));
    EXPECT_EQ(stored().findProject("a")->recentAttachments.size(), 2);

    // A capture that ends after a switch is refused with its notice.
    neighbours->whileCapturing = [this] { active().selectProject("b"); };
    test::await(inputs().captureApplication());
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());
    EXPECT_EQ(notices(), QStringList{"info 截图未附加|当前对话已切换，请在目标对话重新选择窗口。"});
    neighbours->whileCapturing = nullptr;
    // No answer stands for a capture that yielded nothing, and the list stays as it was.
    neighbours->captureAnswer.reset();
    test::await(inputs().captureApplication());
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());

    // Removing an unknown path has no effect. After the return to "a" its own attachments are
    // back, so lists are kept per conversation.
    inputs().removeAttachment("/tmp/none");
    active().selectProject("a");
    inputs().removeAttachment("/tmp/notes.txt");
    EXPECT_EQ(paths(), QStringList{"/tmp/browser.png"});
}

TEST_F(ComposerInputsTest, PastedImagesThatFailAreNamedAndTheRestAdded) {
    clipboard = Json::array({pasted("one.png"), pasted("two.png"), pasted("three.png")});
    // Names the source path, before conversion adds its suffix.
    unconvertible = {"/clip/three.png"};
    // True means the paste was dealt with, even though one of the three images failed. An empty
    // clipboard gives false, which lets the ordinary text paste run.
    EXPECT_TRUE(test::await(inputs().pasteAttachments()));
    EXPECT_EQ(paths(), QStringList({"/clip/one.png.jpg", "/clip/two.png.jpg"}));
    EXPECT_EQ(notices(), QStringList{"info 部分附件未添加|three.png 无法读取或转换。原文件未修改，请检查文件后重试。"});
    // The count of attachments in preparation returns to zero although one conversion threw.
    EXPECT_EQ(conversations().turns.attachmentsPreparing, 0);

    clipboard = Json::array();
    EXPECT_FALSE(test::await(inputs().pasteAttachments()));  // the text paste goes on as usual
}

// A second paste while the first is reading reports true, so no text is pasted in its place, yet
// it starts no read of its own: reads stays at 1.
TEST_F(ComposerInputsTest, APasteDuringAPasteIsSwallowed) {
    clipboard = Json::array({pasted("one.png")});
    readDelayMs = 1000;
    bool first = false;
    // The lambda is a coroutine that uses its captures after suspending, so it is kept in a named
    // variable that outlives the task. Calling it as a temporary would leave those captures
    // dangling.
    auto paster = [&]() -> QCoro::Task<> { first = co_await inputs().pasteAttachments(); };
    auto pasting = paster();
    EXPECT_TRUE(inputs().pasteInProgress());
    EXPECT_TRUE(test::await(inputs().pasteAttachments()));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());
    clock->advance(1000);
    ASSERT_TRUE(test::spinUntil([&] { return !inputs().pasteInProgress(); }));
    EXPECT_TRUE(first);
    EXPECT_EQ(paths(), QStringList{"/clip/one.png.jpg"});
}

TEST_F(ComposerInputsTest, PasteFailuresHaveTheirTexts) {
    struct Row {
        std::optional<QString> code;
        Json details;
        bool slow;
        QString text;
    };
    auto stage = [](const char* name) {
        Json details = Json::object();
        details["stage"] = name;
        return details;
    };
    // The error code and then the stage in its details choose the text. A known code without a
    // stage reads like the "read" stage, an unknown code gets the general text, and the slow row
    // has no code because the timeout strikes before any answer.
    const std::vector<Row> rows{
        {std::nullopt, nullptr, true, "读取剪贴板超时，请重试或拖入图片。"},
        {"clipboard_image_unavailable", stage("convert"), false, "剪贴板图片无法转换。请重新复制图片，或拖入原文件。"},
        {"clipboard_image_unavailable", stage("write"), false, "无法保存剪贴板图片。请检查磁盘空间和访问权限后重试。"},
        {"clipboard_image_unavailable", stage("read"), false,
         "剪贴板中有图片，但无法读取。请重新复制图片，或拖入原文件。"},
        {"clipboard_image_unavailable", nullptr, false, "剪贴板中有图片，但无法读取。请重新复制图片，或拖入原文件。"},
        {"other", nullptr, false, "未能读取剪贴板附件，请重试或拖入图片。"},
    };
    for (const Row& row : rows) {
        // Emptied for each row, since the expected list holds that row's notice alone.
        turnNeighbours->log.clear();
        readFailure = row.code;
        readDetails = row.details;
        // The slow delay has to be longer than the read timeout, or the answer would arrive before
        // the paste is given up.
        readDelayMs = row.slow ? 60'000 : 0;
        bool handled = false;
        bool done = false;
        auto paster = [&]() -> QCoro::Task<> {
            handled = co_await inputs().pasteAttachments();
            done = true;
        };
        auto pasting = paster();
        // Moves just as far as the timeout, with the read itself still waiting.
        if (row.slow) clock->advance(PasteboardAttachmentService::kReadTimeoutMs);
        ASSERT_TRUE(test::spinUntil([&] { return done; }));
        EXPECT_TRUE(handled);
        EXPECT_FALSE(inputs().pasteInProgress());
        EXPECT_EQ(notices(), QStringList{"info 粘贴未完成|" + row.text});
        // The slow read itself ends too, its late answer unheard.
        if (row.slow) clock->advance(readDelayMs);
    }
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());
}

TEST_F(ComposerInputsTest, AttachmentsFinishedAfterASwitchAreDropped) {
    bool done = false;
    auto adder = [&]() -> QCoro::Task<> {
        // The list lives in the coroutine's frame, so it stays valid until the call has finished.
        const QList<AttachmentItem> items{file("/tmp/pic.png", "image/png")};
        co_await inputs().addAttachments(items);
        done = true;
    };
    prepareDelayMs = 50;
    auto adding = adder();
    // The task runs at once up to its first wait, so the preparation is already counted before the
    // clock moves.
    EXPECT_EQ(conversations().turns.attachmentsPreparing, 1);
    active().selectProject("b");
    clock->advance(50);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(conversations().composerAttachments.isEmpty());
    // The finished picture is not filed under the conversation it was meant for either; it is
    // dropped altogether.
    EXPECT_TRUE(conversations().attachments.value("a").isEmpty());
    EXPECT_EQ(conversations().turns.attachmentsPreparing, 0);
}

class WorkspaceFolderTest : public test::ConversationOperationsTest {
protected:
    WorkspaceFolderTest() {
        conversations().defaultWorkspaceRoot = "/home/u/Kelto";
        conversation("a", "A");
        conversation("b", "B");
        conversations().activeRuntime.workspaceRoot = "/work/a";
        // The gauge starts with a used value, so a reset to 0 and to no source can be told from
        // one that never happened.
        conversations().activeRuntime.contextEstimatedTokens = 900;
        conversations().activeRuntime.contextUsageSource = ContextUsageSource::localRealtime;
        // The active runtime and the stored view of "a" start out equal, and choosing a folder has
        // to keep them so.
        conversations().runtimeViews.insert("a", conversations().activeRuntime);
    }
    ShellWorkspaceFolder& folder() { return ops().folder(); }
};

TEST_F(WorkspaceFolderTest, AChosenFolderResetsTheGaugeAndIsStoredTrimmed) {
    dialogs->folderAnswer = "  /work/new  ";
    test::await(folder().chooseWorkspace());
    // The picker opens at the conversation's present folder.
    EXPECT_EQ(dialogs->log, QStringList{"folder /work/a"});
    const RuntimeUiState runtime = conversations().runtimeViews.value("a");
    EXPECT_EQ(runtime, conversations().activeRuntime);
    EXPECT_EQ(runtime.workspaceRoot, "/work/new");
    EXPECT_EQ(runtime.contextEstimatedTokens, 0);
    EXPECT_EQ(runtime.contextUsageSource, ContextUsageSource::none);
    EXPECT_EQ(runtime.contextSummary, "尚无上下文数据");
    EXPECT_EQ(runtime.taskSummary, "已切换工作区");
    EXPECT_EQ(runtime.status, "ready");
    EXPECT_EQ(stored().findProject("a")->workspaceRoot, QString("/work/new"));
}

TEST_F(WorkspaceFolderTest, RefusalsAndLateAnswersChangeNothing) {
    conversations().running.insert("a");
    dialogs->folderAnswer = "/work/new";
    test::await(folder().chooseWorkspace());
    // The refusal comes before the picker opens, so the user is not asked for a folder that could
    // not be used.
    EXPECT_TRUE(dialogs->log.isEmpty());
    EXPECT_EQ(notices(), QStringList{"info 当前任务正在执行|请结束当前任务后切换工作文件夹。"});
    // Cleared, or the cases below would be refused for the running task and never reach the
    // dialog.
    conversations().running.clear();

    // An empty answer, one of spaces and, after the loop, no answer at all are treated alike: the
    // folder stays "/work/a".
    for (const char* blank : {"", "   "}) {
        dialogs->folderAnswer = QString(blank);
        test::await(folder().chooseWorkspace());
    }
    dialogs->folderAnswer.reset();
    test::await(folder().chooseWorkspace());
    EXPECT_EQ(conversations().runtimeViews.value("a").workspaceRoot, "/work/a");

    // The user switched to b while the picker was open: neither folder changes.
    const QString bFolder = conversations().idleRuntimeForProject("b").workspaceRoot;
    dialogs->folderAnswer = "/work/new";
    dialogs->whileOpen = [this] { active().selectProject("b"); };
    test::await(folder().chooseWorkspace());
    EXPECT_EQ(conversations().runtimeViews.value("a").workspaceRoot, "/work/a");
    EXPECT_EQ(conversations().activeRuntime.workspaceRoot, bFolder);
    // None of the attempts above stored anything for "a".
    EXPECT_EQ(stored().findProject("a"), nullptr);
}

// A group's folder is trimmed, "  /work/set " becoming "/work/set". One that is blank after
// trimming falls back to the default root, as does an id that was never added.
TEST_F(WorkspaceFolderTest, GroupFolders) {
    group("blank", "Blank", "   ");
    group("set", "Set", "  /work/set ");
    EXPECT_EQ(conversations().workspaceForProjectGroup("blank"), "/home/u/Kelto");
    EXPECT_EQ(conversations().workspaceForProjectGroup("set"), "/work/set");
    EXPECT_EQ(conversations().workspaceForProjectGroup("missing"), "/home/u/Kelto");
    EXPECT_EQ(conversations().workspaceForProjectGroup("zemtrel-projects"), "/home/u/Kelto");
}

}  // namespace
}  // namespace kelto
