/*
 * Derives a short chat title from prompt text by fixed rules, and uses the same rules to repair
 * placeholder titles in stored JSON. A prompt is first stripped of mentions, links and surplus
 * blanks, then tested against keyword rules in order; when none fits, the text itself is
 * shortened. The repair walks the stored projects, takes the first usable user message of one with
 * a placeholder title and feeds it to that derivation, changing the JSON in place.
 */
#include "app/accounts/project_titles.h"

#include <QRegularExpression>

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

// ECMAScript's \s, spelled out: Qt's \s misses some of these.

const QRegularExpression& mentionPattern() {
    static const QRegularExpression re(QStringLiteral("@[A-Za-z0-9_.\\-]+"));
    return re;
}
const QRegularExpression& linkPattern() {
    static const QRegularExpression re(QStringLiteral("https?://[^" KELTO_ECMA_SPACE "]+"));
    return re;
}
const QRegularExpression& controlRunPattern() {
    static const QRegularExpression re(QStringLiteral("[\\r\\n\\t]+"));
    return re;
}
const QRegularExpression& spaceRunPattern() {
    static const QRegularExpression re(QStringLiteral("[" KELTO_ECMA_SPACE "]+"));
    return re;
}
const QRegularExpression& politePrefixPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(请|麻烦|帮我|帮忙|现在|继续|可以|需要|我要|我想)[" KELTO_ECMA_SPACE "]*"));
    return re;
}
const QRegularExpression& punctuationPattern() {
    static const QRegularExpression re(QStringLiteral("[，。！？!?；;：:、（）()\\[\\]{}<>《》“”\"‘’]"));
    return re;
}

// The comparison is case-sensitive, so Latin keywords are looked up in the lowercased text.
bool has(const QString& text, const char* needle) { return text.contains(QString::fromUtf8(needle)); }

const QString kNewTask = QStringLiteral("新任务");

// A metadata kind of "user" settles the question. Otherwise the author name decides, compared in
// lower case, so "You" counts; a missing or null author gives an empty name and no match.
bool isUserMessage(const Json& message) {
    const Json* metadata = jsonread::member(message, "metadata");
    if (metadata && metadata->is_object()) {
        const Json* kind = jsonread::member(*metadata, "kind");
        if (kind && kind->is_string() && kind->get<std::string>() == "user") return true;
    }
    const Json* author = jsonread::member(message, "author");
    const QString name = author && !author->is_null() ? jsonTextForm(*author).toLower() : QString();
    return name == QStringLiteral("你") || name == QLatin1String("user") || name == QLatin1String("you");
}

}  // namespace

QString localProjectTitleFromPrompt(const QString& prompt) {
    QString text = prompt;
    // Mentions and links go before the keyword tests, so a link with "flutter" in its path does
    // not pick the code title.
    text.replace(mentionPattern(), QStringLiteral(" "));
    text.replace(linkPattern(), QStringLiteral(" "));
    text.replace(controlRunPattern(), QStringLiteral(" "));
    text.replace(spaceRunPattern(), QStringLiteral(" "));
    text = text::trimmed(text);
    const QString lower = text.toLower();

    // The first matching rule wins: "flutter 截图" becomes "截图理解" because the screenshot rule comes
    // before the code rule.
    if (has(lower, "calculator") || has(text, "计算器")) return QStringLiteral("打开计算器");
    if ((has(lower, "deepseek") || has(lower, "dsv4")) &&
        (has(text, "搜索") || has(text, "检索") || has(lower, "search"))) {
        return QStringLiteral("DeepSeek官方检索");
    }
    if (has(text, "首回答") || has(text, "首响应") || (has(text, "思考") && has(text, "等待"))) {
        return QStringLiteral("首响应体验优化");
    }
    if (has(text, "短标题") || has(text, "标题生成")) return QStringLiteral("会话标题优化");
    if (has(text, "截图") || has(text, "图片")) return QStringLiteral("截图理解");
    if (has(text, "电脑操作") || has(text, "操作电脑") || has(text, "操作应用")) return QStringLiteral("电脑操作");
    if (has(lower, "flutter") || has(text, "代码") || has(text, "报错")) return QStringLiteral("代码任务");

    // One leading filler is dropped, not a chain: "请帮我写周报。" loses "请", then its full stop, and
    // ends as "帮我写周报".
    const QRegularExpressionMatch prefix = politePrefixPattern().match(text);
    if (prefix.hasMatch()) text.remove(0, prefix.capturedLength());
    text.replace(punctuationPattern(), QStringLiteral(" "));
    // Blanks are deleted outright, so "fix: the bug" becomes "fixthebug" and the 12 units go to
    // visible characters.
    text.remove(spaceRunPattern());
    text = text::trimmed(text);
    if (text.isEmpty()) return kNewTask;
    // A cut between the halves of a surrogate pair keeps one unit fewer.
    return text::cutUtf16(text, 12);
}

bool isLegacyFallbackProjectTitle(const QString& title) {
    const QString t = text::trimmed(title).toLower();
    return t == QStringLiteral("任务焦点") || t == QLatin1String("task focus");
}

int recoverLegacyTitlesInJson(Json& root) {
    if (!root.is_object()) return 0;
    auto projectsIt = root.find("projects");
    if (projectsIt == root.end() || !projectsIt->is_object()) return 0;
    const Json* deleted = jsonread::member(root, "deletedProjectIds");
    // A missing or non-array list means nothing was deleted; entries that are not strings are
    // skipped.
    const auto isDeleted = [deleted](const std::string& id) {
        if (!deleted || !deleted->is_array()) return false;
        for (const Json& item : *deleted) {
            if (item.is_string() && item.get<std::string>() == id) return true;
        }
        return false;
    };
    int count = 0;
    for (auto& [id, project] : projectsIt->items()) {
        if (isDeleted(id) || !project.is_object()) continue;
        const Json* title = jsonread::member(project, "title");
        // An absent or null title reads as empty, which is not a placeholder, so the write further
        // down replaces an existing member.
        if (!isLegacyFallbackProjectTitle(title && !title->is_null() ? jsonTextForm(*title) : QString())) continue;
        const Json* messages = jsonread::member(project, "messages");
        if (!messages || !messages->is_array()) continue;
        std::optional<QString> prompt;
        for (const Json& message : *messages) {
            if (!message.is_object() || !isUserMessage(message)) continue;
            const Json* textValue = jsonread::member(message, "text");
            const QString text =
                text::trimmed(textValue && !textValue->is_null() ? jsonTextForm(*textValue) : QString());
            if (text.isEmpty()) continue;
            prompt = text;
            break;
        }
        if (!prompt) continue;
        const QString candidate = localProjectTitleFromPrompt(*prompt);
        // A result that is itself a placeholder is refused: the prompt "任务焦点" would otherwise be
        // written back and counted again on each run.
        if (candidate == kNewTask || candidate.isEmpty() || isLegacyFallbackProjectTitle(candidate)) continue;
        project["title"] = candidate.toStdString();
        ++count;
    }
    return count;
}

}  // namespace kelto
