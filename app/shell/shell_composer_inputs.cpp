/*
 * Brings files, clipboard content, a captured window and dictated speech into the composer through
 * coroutines that outlive the click that started them. addAttachments, captureApplication and
 * toggleVoiceInput note the conversation they began in, await the outside work, and test that this
 * object, the context and the conversation still fit before they change state. Picked, dropped and
 * pasted files meet in addAttachments; dictation takes two toggles, one to start the recorder and
 * one to stop it and transcribe. Attachment changes are made inside stateChange and then
 * persisted. Until setTurn has run, the turn and the queue are null and notices are dropped.
 */
#include "app/shell/shell_composer_inputs.h"

#include <QPointer>

#include <exception>
#include <optional>

#include "app/runtime/runtime_session_controller.h"
#include "app/shell/conversation_queue.h"
#include "app/shell/shell_turn.h"
#include "app/shell/shell_turn_context.h"
#include "app/shell/shell_voice_input.h"
#include "app/ui/safe_asr_error_message.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"
#include "engine/json_read.h"
#include "engine/method_channel.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString pick(const char* zh, const char* en) { return S::isEn() ? QString::fromUtf8(en) : QString::fromUtf8(zh); }

// The recorder's error is judged by its wording. Matching is case-sensitive, hence both spellings
// of permission, and one hit is enough: "access denied" counts without naming the permission.
bool isPermissionFailure(const QString& text) {
    return text.contains(QLatin1String("Permission")) || text.contains(QLatin1String("permission")) ||
           text.contains(QLatin1String("denied")) || text.contains(QLatin1String("Microphone"));
}

// Tests run from the most specific failure to the least. The pointer form of dynamic_cast gives
// null on a mismatch, so an error of another type moves on to the next test and ends in the
// general text.
QString pasteFailureText(const std::exception& error) {
    if (dynamic_cast<const PasteboardTimeoutError*>(&error))
        return QStringLiteral("读取剪贴板超时，请重试或拖入图片。");
    if (const auto* channel = dynamic_cast<const ChannelError*>(&error);
        channel && channel->code() == QLatin1String("clipboard_image_unavailable")) {
        // The error details name the step that failed. "convert" and "write" get their own advice;
        // any other stage ends in the text about an unreadable image.
        const QString stage = jsonread::string(channel->details(), "stage");
        if (stage == QLatin1String("convert")) {
            return QStringLiteral("剪贴板图片无法转换。请重新复制图片，或拖入原文件。");
        }
        if (stage == QLatin1String("write")) {
            return QStringLiteral("无法保存剪贴板图片。请检查磁盘空间和访问权限后重试。");
        }
        return QStringLiteral("剪贴板中有图片，但无法读取。请重新复制图片，或拖入原文件。");
    }
    return QStringLiteral("未能读取剪贴板附件，请重试或拖入图片。");
}

}  // namespace

ShellComposerInputs::ShellComposerInputs(ShellTurnContext& context, ShellVoiceInput& voice,
                                         ConversationNeighbours neighbours, Messenger* messenger,
                                         std::function<void()> cancelVoiceInput, QObject* parent)
    : QObject(parent),
      m_context(context),
      m_voice(voice),
      m_neighbours(std::move(neighbours)),
      m_pasteboard(messenger),
      m_cancelVoiceInput(std::move(cancelVoiceInput)) {}

// Both are kept as plain pointers and not deleted here, so they have to outlive their use by this
// object.
void ShellComposerInputs::setTurn(ShellTurn* turn, ConversationQueue* queue) {
    m_turn = turn;
    m_queue = queue;
}

void ShellComposerInputs::notice(const QString& message, const QString& title) {
    if (m_turn) m_turn->showComposerNotice(message, title);
}

// No conversation is noted before the dialog opens: addAttachments reads the active id itself, so
// the files go to the conversation active when the dialog closes.
QCoro::Task<void> ShellComposerInputs::addAttachment() {
    QPointer<ShellComposerInputs> self(this);
    QCoro::Task<QStringList> picking = m_neighbours.dialogs->openFiles();
    const QStringList paths = co_await picking;
    if (!self) co_return;
    addAttachmentPaths(paths);
}

// Returns without waiting for the preparation, so the attachments may appear after the caller has
// moved on.
void ShellComposerInputs::addAttachmentPaths(const QStringList& paths) {
    QList<AttachmentItem> items;
    for (const QString& path : paths) {
        AttachmentItem item;
        item.path = path;
        items.append(item);
    }
    detach(addAttachments(items), QStringLiteral("attachments"));
}

// The items are taken by value because the coroutine suspends; a reference could point to a list
// the caller has already destroyed.
QCoro::Task<void> ShellComposerInputs::addAttachments(QList<AttachmentItem> items) {
    ShellConversations& conversations = m_context.conversations;
    const QString projectId = conversations.activeProjectId;
    if (items.isEmpty() || !m_context.mounted()) co_return;
    QPointer<ShellComposerInputs> self(this);
    // A counter rather than a flag, because two additions can overlap: it goes 0, 1, 2, then 1
    // when the first ends, and reaches 0 only with the last. An exit that finds this object alive
    // must call lower() once.
    m_context.stateChange([&] { ++m_context.records.attachmentsPreparing; });
    const auto lower = [self] {
        if (!self) return;
        self->m_context.stateChange([&] { --self->m_context.records.attachmentsPreparing; });
    };
    QList<AttachmentItem> prepared;
    QStringList failed;
    // One item at a time, with the catch inside the loop, so one failure doesn't cost the others.
    // With three items and a failing second, two are attached and the notice names one.
    for (const AttachmentItem& item : items) {
        try {
            QCoro::Task<AttachmentItem> preparing = m_pasteboard.prepareImage(item);
            prepared.append(co_await preparing);
        } catch (const std::exception&) {
            failed.append(item.displayLabel());
        }
        if (!self) co_return;
    }
    // After a switch the whole batch is discarded, its failures included, since the composer now
    // belongs to another conversation.
    if (!m_context.mounted() || conversations.activeProjectId != projectId) {
        lower();
        co_return;
    }
    // The attachments are read again here, not before the wait, so whatever was added or removed
    // meanwhile is kept.
    m_context.stateChange([&] {
        conversations.composerAttachments = dedupeAttachmentItems(conversations.composerAttachments + prepared);
    });
    conversations.persistAttachments();
    for (const AttachmentItem& item : prepared) {
        m_neighbours.space->rememberSpaceFile(projectId, item.path, QStringLiteral("添加过的附件"));
    }
    if (!failed.isEmpty()) {
        notice(failed.join(QStringLiteral("、")) + QStringLiteral(" 无法读取或转换。原文件未修改，请检查文件后重试。"),
               QStringLiteral("部分附件未添加"));
    }
    lower();
}

// True tells the caller that the paste is dealt with. A second paste during a running one also
// gets true and starts nothing; m_pasting stays set until addAttachments has finished as well.
QCoro::Task<bool> ShellComposerInputs::pasteAttachments() {
    if (m_pasting) co_return true;
    m_pasting = true;
    QPointer<ShellComposerInputs> self(this);
    std::optional<QString> failure;
    bool handled = true;
    try {
        QCoro::Task<QList<AttachmentItem>> reading = m_pasteboard.readAttachments();
        const QList<AttachmentItem> items = co_await reading;
        if (!self) co_return true;
        // Nothing attachable on the clipboard: false leaves the paste to the caller, for example
        // as text.
        if (items.isEmpty()) {
            handled = false;
        } else {
            QCoro::Task<void> adding = addAttachments(items);
            co_await adding;
        }
    } catch (const std::exception& error) {
        failure = pasteFailureText(error);
    }
    // The failure text was only stored in the handler, so that the guard is tested and m_pasting
    // released before the notice is shown. A failed paste still returns true.
    if (!self) co_return true;
    m_pasting = false;
    if (failure) notice(*failure, QStringLiteral("粘贴未完成"));
    co_return handled;
}

// Removes each entry with this path; an unknown path leaves the list as it was.
void ShellComposerInputs::removeAttachment(const QString& path) {
    ShellConversations& conversations = m_context.conversations;
    m_context.stateChange([&] {
        conversations.composerAttachments.removeIf([&path](const AttachmentItem& item) { return item.path == path; });
    });
    conversations.persistAttachments();
}

QCoro::Task<void> ShellComposerInputs::captureApplication() {
    ShellConversations& conversations = m_context.conversations;
    const QString projectId = conversations.activeProjectId;
    QPointer<ShellComposerInputs> self(this);
    QCoro::Task<std::optional<AttachmentItem>> capturing = m_neighbours.capture->captureApplication();
    const std::optional<AttachmentItem> captured = co_await capturing;
    if (!self || !captured || !m_context.mounted()) co_return;
    // A window was captured for one conversation and may not slip into another, so the user is
    // told to choose it again there.
    if (conversations.activeProjectId != projectId) {
        notice(QStringLiteral("当前对话已切换，请在目标对话重新选择窗口。"), QStringLiteral("截图未附加"));
        co_return;
    }
    // A conversation holds one captured window at a time: earlier items with desktopContext are
    // left out, other attachments keep their order, and the new capture goes last.
    m_context.stateChange([&] {
        QList<AttachmentItem> kept;
        for (const AttachmentItem& item : conversations.composerAttachments) {
            if (!item.desktopContext) kept.append(item);
        }
        kept.append(*captured);
        conversations.composerAttachments = kept;
    });
    conversations.persistAttachments();
}

bool ShellComposerInputs::activeVoiceListening() const {
    return m_voice.activeVoiceListening(m_context.conversations.activeProjectId);
}

// Starts from the conversation's present runtime view, or an idle one if it has none, and changes
// just the summary and the status. It takes an id, so a conversation in the background can be
// updated too.
void ShellComposerInputs::setVoiceStatus(const QString& projectId, const QString& summary, const QString& status) {
    ShellConversations& conversations = m_context.conversations;
    m_context.stateChange([&] {
        const RuntimeUiState runtime = conversations.runtimeViews.contains(projectId)
                                           ? conversations.runtimeViews.value(projectId)
                                           : conversations.idleRuntimeForProject(projectId);
        RuntimeUiState::Changes changes;
        changes.taskSummary = summary;
        changes.status = status;
        conversations.setRuntimeForProject(projectId, runtime.copyWith(changes));
    });
}

void ShellComposerInputs::appendVoiceMessage(const QString& projectId, const QString& text) {
    ShellConversations& conversations = m_context.conversations;
    m_context.stateChange([&] {
        ChatMessage message;
        message.author = QStringLiteral("Kelto");
        message.text = text;
        message.kind = ChatMessageKind::assistant;
        message.time = DateTime::now();
        conversations.messagesForProject(projectId).append(message);
    });
    conversations.persistProjectMessages(projectId);
}

// Voice needs a settled account: signed in, not switching, and with the storage key now in use
// equal to the one derived from its identity.
bool ShellComposerInputs::mayUseVoice() const {
    const std::optional<AccountSession> account = m_context.account();
    if (!account || m_context.accounts.isSwitching() || m_context.accounts.switchFailed()) return false;
    try {
        const std::optional<AccountStorageIdentity> identity = m_context.accounts.identityForAccount(account);
        return identity && m_context.accounts.currentStorageKey() == identity->key();
    } catch (const std::exception&) {
        return false;  // an account without a complete identity has no storage key
    }
}

// The tests come in order of precedence: a running turn, voice work in progress, a recording
// elsewhere, then the account. Past them, the toggle starts a recording if this conversation has
// none and otherwise stops it.
QCoro::Task<void> ShellComposerInputs::toggleVoiceInput() {
    ShellConversations& conversations = m_context.conversations;
    const QString id = conversations.activeProjectId;
    // While a turn runs, the toggle can cancel listening but never start it.
    if (m_queue && m_queue->activeCliRunning()) {
        if (activeVoiceListening() && m_cancelVoiceInput) m_cancelVoiceInput();
        co_return;
    }
    if (m_voice.busyProject) {
        if (*m_voice.busyProject == id) {
            if (m_cancelVoiceInput) m_cancelVoiceInput();
            setVoiceStatus(id, QStringLiteral("语音输入已取消"), QStringLiteral("ready"));
        } else {
            notice(QStringLiteral("请先结束或取消另一对话的语音输入。"), QStringLiteral("另一对话正在处理语音"));
        }
        co_return;
    }
    if (!m_voice.recording.isEmpty() && !m_voice.recording.contains(id)) {
        notice(QStringLiteral("请先结束另一对话的录音。"), QStringLiteral("另一对话正在录音"));
        co_return;
    }
    if (!mayUseVoice()) co_return;

    const qint64 generation = m_context.accounts.generation();
    // Raising the voice generation makes the current() test of an earlier toggle fail, so its late
    // result is ignored.
    const quint64 voiceGeneration = m_voice.raiseGeneration();
    QPointer<ShellComposerInputs> self(this);
    const auto current = [self, generation, voiceGeneration, id] {
        return self && self->m_context.mounted() && self->m_context.accounts.generation() == generation &&
               self->m_voice.generation() == voiceGeneration && !self->m_context.accounts.isSwitching() &&
               self->m_context.conversations.findProject(id);
    };
    // Set while the recorder starts or a transcription runs, and released in between. A toggle in
    // that gap therefore reaches the stop branch, while one during the work cancels it.
    m_voice.busyProject = id;
    const AudioRecordingService recorder = m_voice.recorder();

    if (!m_voice.recording.contains(id)) {
        // Waits for earlier recorder operations to end, so a start can't overlap them; the wait
        // can be long enough for current() to change.
        QCoro::Task<void> waiting = m_voice.operations().idle();
        co_await waiting;
        if (!current()) co_return;
        std::optional<QString> failure;
        try {
            QCoro::Task<QString> starting = recorder.start();
            co_await starting;
        } catch (const std::exception& error) {
            failure = errorTextForm(error);
        }
        if (!current()) co_return;
        if (!failure) {
            m_context.stateChange([&] { m_voice.recording.insert(id); });
            setVoiceStatus(id, S::statusRecording(), QStringLiteral("recording"));
        } else {
            // A refused permission gets advice on where to grant it. Other errors are shown with
            // their own text, which goes through redactErrorSecrets first.
            const bool permission = isPermissionFailure(*failure);
            const QString message =
                permission ? pick("麦克风权限被拒绝。请在 系统设置 > 隐私与安全性 > 麦克风 中授权。",
                                  "Microphone permission denied. Please grant permission in System Settings > "
                                  "Privacy & Security > Microphone.")
                           : S::statusRecordUnavailable() + QStringLiteral(": ") + redactErrorSecrets(*failure);
            setVoiceStatus(
                id, permission ? pick("麦克风权限被拒绝", "Mic permission denied") : S::statusRecordUnavailable(),
                QStringLiteral("voice_error"));
            appendVoiceMessage(id, message);
        }
        m_voice.busyProject.reset();
        co_return;
    }

    setVoiceStatus(id, S::statusTranscribing(), QStringLiteral("transcribing"));
    // Leaves the recording set before the stop is awaited; from here busyProject alone marks the
    // conversation as occupied.
    m_context.stateChange([&] { m_voice.recording.remove(id); });
    std::optional<QString> failure;
    QString path;
    QString heard;
    try {
        QCoro::Task<QString> stopping = recorder.stop();
        path = co_await stopping;
        if (!current()) co_return;
        // An empty path means there is no audio to send; it ends below with the same status as a
        // transcription that heard nothing.
        if (!path.isEmpty()) {
            RuntimeSessionController* runtime = m_context.runtime();
            if (!runtime) throw StateError(QStringLiteral("语音识别不可用"));
            QCoro::Task<QString> transcribing = runtime->transcribeAudio(path, m_context.runtimeAccess());
            heard = text::trimmed(co_await transcribing);
        }
    } catch (const Failure& error) {
        failure = safeAsrErrorMessage(error.message());  // the user's text, without "Bad state: "
    } catch (const std::exception& error) {
        failure = safeAsrErrorMessage(error);
    }
    if (!current()) co_return;
    if (failure) {
        setVoiceStatus(id, S::statusAsrUnavailable(), QStringLiteral("voice_error"));
        appendVoiceMessage(id, *failure);
    } else if (path.isEmpty() || heard.isEmpty()) {
        setVoiceStatus(id, S::statusNoVoice(), QStringLiteral("ready"));
    } else {
        // The active conversation's latest text is in the composer, another one's in its draft.
        // With "fix the" there and "login test" heard, the result is "fix the login test".
        const bool isActive = conversations.activeProjectId == id;
        const QString base = text::trimmed(isActive ? conversations.composer.text() : conversations.drafts.value(id));
        const QString next = base.isEmpty() ? heard : base + QLatin1Char(' ') + heard;
        m_context.stateChange([&] {
            conversations.drafts.insert(id, next);
            if (isActive) conversations.composer.setText(next);
        });
        setVoiceStatus(id, S::statusTranscribed(), QStringLiteral("ready"));
    }
    m_voice.busyProject.reset();
}

}  // namespace kelto
