/*
 * Decides whether a conversation still needs a title, asks the runtime for one and stores the
 * cleaned answer. The two shouldGenerate checks only read state; generateProjectTitle starts a
 * detached coroutine that repeats the essential checks itself. Conversations with a request under
 * way are recorded in titlesInGeneration, which the checks and the request share. After the wait,
 * the answer is used only if the account generation and the conversation's title are unchanged.
 */
#include "app/shell/shell_conversation_titles.h"

#include <QPointer>

#include <exception>
#include <iostream>

#include "app/accounts/project_titles.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/shell_turn_context.h"
#include "app/ui/string_table.h"
#include "engine/detach.h"
#include "engine/text.h"

namespace kelto {

namespace {

bool isQuoteOrSpace(QChar c) {
    static const QString quotes = QStringLiteral("\"“”‘’「」《》");
    return text::isEcmaSpace(c.unicode()) || quotes.contains(c);
}

bool isClosingPunctuation(QChar c) {
    static const QString marks = QStringLiteral("。！？!?；;，,：:");
    return marks.contains(c);
}

bool isSpace(QChar c) { return text::isEcmaSpace(c.unicode()); }

// "标题" or "对话标题", optional spaces, a colon, optional spaces; the
// length of that label at the front of `s`, 0 without one.
qsizetype labelLength(const QString& s) {
    // The label counts only with a colon after it, so "标题设计" gives 0 and keeps its text. For "标题 ：
    // 天气" the index goes from 2 past the space to 3, past the colon to 4 and past the next space
    // to 5, which is returned.
    for (const QString& label : {QStringLiteral("对话标题"), QStringLiteral("标题")}) {
        if (!s.startsWith(label)) continue;
        qsizetype i = label.size();
        while (i < s.size() && isSpace(s.at(i))) ++i;
        if (i >= s.size() || (s.at(i) != QLatin1Char(':') && s.at(i) != QChar(0xFF1A))) continue;
        ++i;
        while (i < s.size() && isSpace(s.at(i))) ++i;
        return i;
    }
    return 0;
}

bool isUserMessage(const ChatMessage& message) {
    return message.kind == ChatMessageKind::user || message.author == QStringLiteral("你");
}

bool hasCjk(const QString& s) {
    for (const QChar c : s) {
        // Tested per UTF-16 unit, so kana, Hangul and ideographs outside the basic plane do not
        // count by themselves.
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
}

}  // namespace

ShellConversationTitles::ShellConversationTitles(ShellTurnContext& context, QObject* parent)
    : QObject(parent), m_context(context) {}

// The literals are matched besides S::newChat(), so these Chinese and English placeholders count
// whatever that returns. Only "new chat" ignores case.
bool ShellConversationTitles::isDefaultProjectTitle(const QString& title) {
    const QString t = text::trimmed(title);
    return isLegacyFallbackProjectTitle(t) || t == S::newChat() || t == QStringLiteral("新对话") ||
           t == QStringLiteral("新任务") || t.toLower() == QLatin1String("new chat");
}

// Turns a raw model answer into a one-line title. For example “标题：天气  查询。” loses its quotes, then
// the label, then the full stop, and its double space becomes one: 天气 查询. An answer with nothing
// else in it comes out empty, which requestTitle rejects.
QString ShellConversationTitles::cleanProjectTitle(const QString& raw) {
    qsizetype begin = 0;
    qsizetype end = raw.size();
    while (begin < end && isQuoteOrSpace(raw.at(begin))) ++begin;
    while (end > begin && isQuoteOrSpace(raw.at(end - 1))) --end;
    QString title = raw.mid(begin, end - begin);
    // Outer quotes and spaces must be gone by now, because labelLength looks only at the very
    // front.
    title.remove(0, labelLength(title));
    end = title.size();
    while (end > 0 && isClosingPunctuation(title.at(end - 1))) --end;
    title.truncate(end);

    QString collapsed;
    collapsed.reserve(title.size());
    bool inSpace = false;
    for (const QChar c : title) {
        if (isSpace(c)) {
            if (!inSpace) collapsed.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            collapsed.append(c);
            inSpace = false;
        }
    }
    collapsed = text::trimmed(collapsed);
    if (collapsed.size() <= kMaxTitleUnits) return collapsed;
    QString cut = text::cutUtf16(collapsed, kMaxTitleUnits);
    // Chinese text has no spaces between words, so it is cut at the limit. Other text goes back to
    // the last space, unless that falls before kMinWordCut and would leave too little; without a
    // space the index is -1.
    if (hasCjk(collapsed)) return cut;
    const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
    if (space >= kMinWordCut) cut.truncate(space);
    return cut;
}

// Must be asked before the first prompt is added to the messages, since one user message already
// makes it false. A single assistant message is tolerated, a second is not.
bool ShellConversationTitles::shouldGenerateForFirstPrompt(const QString& projectId) const {
    const ShellConversations& conversations = m_context.conversations;
    if (conversations.titlesInGeneration.contains(projectId)) return false;
    const ProjectItem* item = conversations.findProject(projectId);
    if (!item || !isDefaultProjectTitle(item->title)) return false;
    int answers = 0;
    for (const ChatMessage& message : conversations.messages.value(projectId)) {
        if (isUserMessage(message)) return false;
        if (message.kind == ChatMessageKind::assistant && ++answers > 1) return false;
    }
    return true;
}

// Unlike the first-prompt check, this accepts a conversation of any length, provided it has a
// non-blank user message to build a title from.
bool ShellConversationTitles::shouldGenerateForDefaultProject(const QString& projectId) const {
    const ShellConversations& conversations = m_context.conversations;
    if (conversations.titlesInGeneration.contains(projectId)) return false;
    const ProjectItem* item = conversations.findProject(projectId);
    return item && isDefaultProjectTitle(item->title) && !latestUserPrompt(projectId).isEmpty();
}

QString ShellConversationTitles::latestUserPrompt(const QString& projectId) const {
    const auto found = m_context.conversations.messages.constFind(projectId);
    if (found == m_context.conversations.messages.constEnd()) return {};
    // Walks backwards and skips blank user messages, so an older prompt with text is found behind
    // them.
    for (auto it = found->crbegin(); it != found->crend(); ++it) {
        if (!isUserMessage(*it)) continue;
        QString t = text::trimmed(it->text);
        if (!t.isEmpty()) return t;
    }
    return {};
}

void ShellConversationTitles::generateProjectTitle(const QString& projectId, const QString& prompt) {
    detach(requestTitle(projectId, prompt), QStringLiteral("title generation"));
}

// Takes its strings by value because the coroutine can outlive the caller's references.
QCoro::Task<void> ShellConversationTitles::requestTitle(QString projectId, QString prompt) {
    ShellConversations& conversations = m_context.conversations;
    if (conversations.titlesInGeneration.contains(projectId)) co_return;
    const ProjectItem* item = conversations.findProject(projectId);
    if (!item) co_return;
    // Copied because the list may change during the wait; the item pointer is not used after it,
    // and the conversation is looked up again.
    const QString title = item->title;
    const auto provisional = conversations.provisionalTitles.constFind(projectId);
    // A title may be replaced if it is a default one or still equals the recorded provisional one.
    // Anything else is kept.
    if (!isDefaultProjectTitle(title) &&
        !(provisional != conversations.provisionalTitles.constEnd() && *provisional == title)) {
        co_return;
    }
    const qint64 generation = m_context.accounts.generation();
    // Set before the wait so that a second request for the same conversation returns early. Each
    // later exit must clear it, except when the object is gone or the account has switched.
    conversations.titlesInGeneration.insert(projectId);
    QPointer<ShellConversationTitles> self(this);
    // The context outlives this object only in the shell's own teardown.
    const auto cleanUp = [self, projectId, generation] {
        // After an account switch the marks are left alone, as the same id could then concern
        // another account's state.
        if (!self || self->m_context.accounts.generation() != generation) return;
        self->m_context.conversations.titlesInGeneration.remove(projectId);
        self->m_context.conversations.provisionalTitles.remove(projectId);
    };

    QString answer;
    try {
        RuntimeSessionController* runtime = m_context.runtime();
        // Without a runtime the answer stays empty and ends at the empty-title check below.
        if (runtime) {
            QCoro::Task<QString> asking =
                runtime->generateTitle(prompt, m_context.settings.selectedModel, m_context.runtimeAccess());
            answer = co_await asking;
        }
    } catch (const std::exception& error) {
        std::cerr << "Kelto title generation failed: " << error.what() << std::endl;
        cleanUp();
        co_return;
    }
    // Must precede any use of members, since this object may have been destroyed during the wait.
    if (!self) co_return;
    if (!m_context.mounted()) {
        cleanUp();
        co_return;
    }
    if (m_context.accounts.generation() != generation) co_return;
    const ProjectItem* now = conversations.findProject(projectId);
    // A conversation deleted or renamed meanwhile keeps its current state, and the late answer is
    // dropped.
    if (!now || now->title != title) {
        cleanUp();
        co_return;
    }
    const QString cleaned = cleanProjectTitle(answer);
    if (cleaned.isEmpty() || isDefaultProjectTitle(cleaned)) {
        std::cerr << "Kelto title generation returned empty/fallback title." << std::endl;
        cleanUp();
        co_return;
    }
    // Title, time label and both marks change within one state change; the title is persisted
    // afterwards.
    m_context.stateChange([&] {
        for (ProjectItem& entry : conversations.projects) {
            if (entry.id != projectId) continue;
            entry.title = cleaned;
            entry.timeLabel = S::justNow();
        }
        conversations.titlesInGeneration.remove(projectId);
        conversations.provisionalTitles.remove(projectId);
    });
    conversations.persistProjectTitle(projectId, cleaned);
}

}  // namespace kelto
