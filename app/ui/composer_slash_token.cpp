/*
 * Finds the slash query being typed before the caret and cuts it out of the draft. The removal
 * runs the search again on the value it is given, so the offsets it cuts belong to that very text.
 */
#include "app/ui/composer_slash_token.h"

#include <QRegularExpression>

#include "engine/text.h"

namespace kelto {

namespace {

// Occurrences that do not overlap, as a search that resumes after each one
// counts them ("````" holds one fence, not two).
int fenceCount(const QString& text) {
    int count = 0;
    for (qsizetype at = text.indexOf(QLatin1String("```")); at >= 0; at = text.indexOf(QLatin1String("```"), at + 3))
        ++count;
    return count;
}

}  // namespace

std::optional<ComposerSlashToken> ComposerSlashToken::at(const ComposerTextValue& value) {
    if (!value.hasValidSelection() || !value.isSelectionCollapsed() || value.isComposing()) return std::nullopt;
    const int caret = value.selectionExtent;
    if (caret > value.text.size()) return std::nullopt;
    const QString before = value.text.left(caret);
    // Each fence opens or closes a block, so "``` /x" (one) is inside and "```a``` /x" (two) is
    // outside.
    if (fenceCount(before) % 2 == 1) return std::nullopt;
    // "/a/b" fails, because its second slash follows no white space.
    static const QRegularExpression slash(
        QStringLiteral("(?:^|[" KELTO_ECMA_SPACE "])/([^" KELTO_ECMA_SPACE "/\\\\]*)\\z"));
    const QRegularExpressionMatch match = slash.match(before);
    if (!match.hasMatch()) return std::nullopt;
    const QString query = match.captured(1);
    // The whole query must be a root: "/usr" is refused, "/usr-notes" is not.
    static const QRegularExpression pathRoot(
        QStringLiteral("\\A(?:Users|Volumes|Applications|System|Library|home|usr|etc|var|tmp|opt|bin|dev)\\z"),
        QRegularExpression::CaseInsensitiveOption);
    if (pathRoot.match(query).hasMatch()) return std::nullopt;
    if (caret < value.text.size() && !text::isEcmaSpace(value.text.at(caret).unicode())) return std::nullopt;
    // The extra 1 is the slash: in "hi /ab" with the caret at 6, the start is 6 − 2 − 1 = 3.
    return ComposerSlashToken{caret - int(query.size()) - 1, caret, query};
}

ComposerTextValue ComposerSlashToken::removeFrom(const ComposerTextValue& value) {
    const std::optional<ComposerSlashToken> token = at(value);
    if (!token) return value;
    QString text = value.text;
    text.remove(token->start, token->end - token->start);
    return ComposerTextValue::collapsedAt(text, token->start);
}

}  // namespace kelto
