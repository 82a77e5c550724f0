/*
 * Screens stored thinking rows and pulls the task out of them. One check judges a row line by
 * line, its heading apart from the rest; the other function flattens the row to one line and
 * searches it with a pattern. Neither keeps state besides the compiled pattern.
 */
#include "app/shell/thinking_messages.h"

#include <QRegularExpression>
#include <QStringList>

#include "app/conversation/trace_text_rules.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Lines as the system splits them: at "\r\n", "\n" or "\r", no empty last line.
QStringList splitLines(const QString& text) {
    QString unified = text;
    // Pairs go first; otherwise "\r\n" would turn into two breaks with a blank line between.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

bool isSafeThinkingMessage(const QString& text) {
    QStringList lines = splitLines(text);
    // Empty text splits to one empty line, which is dropped, so it is refused here before
    // takeFirst.
    if (lines.isEmpty()) return false;
    const QString first = text::trimmed(lines.takeFirst());
    if (!first.startsWith(QStringLiteral("已思考")) && !first.startsWith(QStringLiteral("已处理"))) return false;
    const QString rest = lines.join(QLatin1Char('\n'));
    return !looksLikeInternalTraceText(rest) && !looksLikeUserFacingAnswerText(rest);
}

std::optional<QString> promptTextFromThinkingMessage(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("用户任务：(.+?)(?:[" KELTO_ECMA_SPACE "]+(?:完成|处理|等待|失败)[" KELTO_ECMA_SPACE "]*·|\\z)"),
        QRegularExpression::DotMatchesEverythingOption);
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The lazy capture ends at the earliest status: "用户任务：整理文件 完成 · 3" gives "整理文件". A status word
    // without "·" after it stays in the task.
    const QRegularExpressionMatch match = pattern.match(flat);
    if (!match.hasMatch()) return std::nullopt;
    const QString prompt = text::trimmed(match.captured(1));
    if (prompt.isEmpty()) return std::nullopt;
    return prompt;
}

}  // namespace kelto
