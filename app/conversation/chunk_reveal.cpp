/*
 * Measures streaming text in code points and decides how fast it is revealed, so that a prefix
 * does not end inside a surrogate pair. A lone surrogate counts as one.
 */
#include "app/conversation/chunk_reveal.h"

#include <QRegularExpression>

#include "engine/text.h"

#include <algorithm>
#include <cmath>

namespace kelto {

int revealStepForRemainingRunes(qsizetype remaining) {
    if (remaining <= 8) return 1;
    // The step grows more slowly than the backlog: 9 remaining runes give 2, 100 give 10, and
    // large backlogs stop at 42.
    return int(std::lround(std::clamp(0.36 * std::pow(double(remaining), 0.72), 2.0, 42.0)));
}

qsizetype runeCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QString prefixByRunes(const QString& text, qsizetype count) {
    if (count <= 0) return QString();
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++i;
    }
    return i >= text.size() ? text : text.left(i);
}

bool chunkRevealRestarts(const QString& shown, qsizetype revealedRunes, const QString& text) {
    static const QRegularExpression trailingSpace(QStringLiteral("[" KELTO_ECMA_SPACE "]+\\z"));
    QString stem = shown;
    stem.remove(trailingSpace);
    // Dropping the trailing space lets "Hello " continue as "Hello, world" without starting over.
    return runeCount(text) < revealedRunes || !text.startsWith(stem);
}

}  // namespace kelto
