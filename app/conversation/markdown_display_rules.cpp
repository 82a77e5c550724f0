/*
 * Repairs Markdown line by line before it is parsed and measures the room list markers need.
 * normalizeMarkdownForDisplay splits the text with linesOf, walks the lines once with
 * normalizeMarkdownLines and joins the output again. The walk carries an open fence and the last
 * item number from line to line, and it looks one line ahead and one output line back. Resuming it
 * therefore needs the saved state and an output cut to that state's outputLines.
 */
#include "app/conversation/markdown_display_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "engine/text.h"

namespace kelto {
namespace {

#define SP "[" KELTO_ECMA_SPACE "]"
#define NSP "[^" KELTO_ECMA_SPACE "]"
#define EXTENSIONS                                                                                                 \
    "pptx|ppt|key|pdf|docx|doc|xlsx|xls|csv|txt|md|zip|rar|7z|png|jpg|jpeg|gif|svg|webp|mp4|mov|m4a|mp3|wav|html|" \
    "css|js|jsx|ts|tsx|json|yaml|yml|dart|py|sh|mjs|cjs|swift|kt|java|go|rs|cpp|c|h|hpp|m|mm"

struct Patterns {
    QRegularExpression fence{QStringLiteral("^" SP "*(```|~~~)")};
    QRegularExpression loneMark{QStringLiteral("^[.。·•]\\z")};
    QRegularExpression orderedItem{QStringLiteral("^" SP "*([0-9]+)[.)]" SP "+")};
    QRegularExpression dotless{QStringLiteral("^(" SP "*)([0-9]+)" SP "+(" NSP ".*)\\z")};
    // Tested on the line after a number without a dot, as evidence that a list is meant.
    QRegularExpression nextItem{QStringLiteral("^" SP "*[0-9]+(?:[.)]|" SP "+)" SP "+" NSP)};
    QRegularExpression listItem{QStringLiteral("^" SP "*(?:[0-9]+[.)]|[-*+])" SP "+")};
    QRegularExpression orderedLine{QStringLiteral("^(" SP "*[0-9]+[.)]" SP "+)(.*)\\z")};
    QRegularExpression bulletLine{QStringLiteral("^(" SP "*[-*+]" SP "+)(.*)\\z")};
    QRegularExpression digitsItem{QStringLiteral("^" SP "*([0-9]+)[.)]" SP "+" NSP)};
    QRegularExpression extensionAtEnd{QStringLiteral("(" NSP ")" SP "+\\.(" EXTENSIONS ")(" SP "*)\\z"),
                                      QRegularExpression::CaseInsensitiveOption};
    // The lookahead leaves the punctuation in place: "notes .md, then" becomes "notes.md, then".
    QRegularExpression extensionBeforeMark{
        QStringLiteral("(" NSP ")" SP "+\\.(" EXTENSIONS ")(?=[,，。；;:：)\\]）】》])"),
        QRegularExpression::CaseInsensitiveOption};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// Item numbers of more than 18 digits are far past every bound the rules use.
std::optional<qint64> itemNumber(const QString& digits) {
    // 18 digits fit a qint64 with room to spare, so adding 1 in the walk cannot overflow.
    if (digits.size() > 18) return std::nullopt;
    return digits.toLongLong();
}

}  // namespace

QStringList linesOf(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Empty parts are kept: an empty text gives one empty line and "a\n" gives "a" and "", so
    // joining with "\n" restores the line breaks.
    return unified.split(QLatin1Char('\n'));
}

QString normalizeFileExtensionSpacingForDisplay(const QString& text) {
    const Patterns& p = patterns();
    QString out = text;
    out.replace(p.extensionAtEnd, QStringLiteral("\\1.\\2\\3"));
    out.replace(p.extensionBeforeMark, QStringLiteral("\\1.\\2"));
    return out;
}

QString normalizeMarkdownListLineForDisplay(const QString& line) {
    const Patterns& p = patterns();
    QRegularExpressionMatch m = p.orderedLine.match(line);
    if (!m.hasMatch()) m = p.bulletLine.match(line);
    if (!m.hasMatch()) return line;
    // The marker is set apart first, because its dash would pass for the end of a file name: "-
    // .pdf" as a whole would become "-.pdf".
    return m.captured(1) + normalizeFileExtensionSpacingForDisplay(m.captured(2));
}

void normalizeMarkdownLines(const QStringList& lines, qsizetype from, MarkdownNormalizeState& state, QStringList& out,
                            std::vector<MarkdownNormalizeState>* checkpoints) {
    const Patterns& p = patterns();
    auto add = [&](const QString& line) {
        if (p.listItem.match(line).hasMatch() && !out.isEmpty()) {
            const QString& previous = out.constLast();
            // A list item straight after paragraph text gets an empty line above it: "Steps:" and
            // "1. Mix" become three lines. After a blank line or another item nothing is added.
            if (!text::isBlank(previous) && !p.listItem.match(previous).hasMatch()) out.append(QString());
        }
        out.append(line);
    };

    for (qsizetype i = from; i < lines.size(); ++i) {
        if (checkpoints) {
            // Saved before the line has any effect, so there is one checkpoint per input line,
            // even for lines that are dropped below.
            state.outputLines = out.size();
            checkpoints->push_back(state);
        }
        const QString& line = lines[i];
        if (p.fence.match(line).hasMatch()) {
            state.fenceOpen = !state.fenceOpen;
            out.append(line);
            state.lastNumber = kNoMarkdownItemNumber;
            continue;
        }
        // Code is copied as it stands, without list or file name repairs.
        if (state.fenceOpen) {
            out.append(line);
            continue;
        }
        // A dropped line leaves lastNumber alone, so the numbering continues across it.
        if (p.loneMark.match(text::trimmed(line)).hasMatch()) continue;
        if (const QRegularExpressionMatch m = p.orderedItem.match(line); m.hasMatch()) {
            add(normalizeMarkdownListLineForDisplay(line));
            state.lastNumber = itemNumber(m.captured(1)).value_or(kNoMarkdownItemNumber);
            continue;
        }
        if (const QRegularExpressionMatch m = p.dotless.match(line); m.hasMatch()) {
            const std::optional<qint64> number = itemNumber(m.captured(2));
            const QString next = i + 1 < lines.size() ? lines[i + 1] : QString();
            const bool follows = number && state.lastNumber != kNoMarkdownItemNumber && *number == state.lastNumber + 1;
            // A number gets its dot if it continues the list or the next line is an item. "3
            // Plums" after "2. Pears" passes since 3 = 2 + 1, and "1 Apples" before "2. Pears"
            // passes by the lookahead. "2024 was good" fails the bound of 200 and stays text.
            if (number && *number < 200 && (follows || p.nextItem.match(next).hasMatch())) {
                add(m.captured(1) + m.captured(2) + QStringLiteral(". ") +
                    normalizeFileExtensionSpacingForDisplay(m.captured(3)));
                state.lastNumber = *number;
                continue;
            }
        }
        add(normalizeMarkdownListLineForDisplay(line));
        // Blank lines keep the number, so "2. b", an empty line and "3 c" still give "3. c"; other
        // text ends the run.
        if (!text::isBlank(line)) state.lastNumber = kNoMarkdownItemNumber;
    }
    state.outputLines = out.size();
}

QString normalizeMarkdownForDisplay(const QString& text) {
    MarkdownNormalizeState state;
    QStringList out;
    normalizeMarkdownLines(linesOf(text), 0, state, out, nullptr);
    return out.join(QLatin1Char('\n'));
}

int orderedItemDigits(const QString& line) {
    const QRegularExpressionMatch m = patterns().digitsItem.match(line);
    // "10. Mix" gives 2, while "10." with no text after it gives 0. The cap keeps the length
    // within an int.
    return m.hasMatch() ? int(std::min<qsizetype>(m.capturedLength(1), 1 << 20)) : 0;
}

int maxOrderedListDigitsForDisplay(const QString& text) {
    const Patterns& p = patterns();
    qsizetype digits = 1;
    for (const QString& line : linesOf(text)) {
        if (const QRegularExpressionMatch m = p.digitsItem.match(line); m.hasMatch())
            digits = std::max(digits, m.capturedLength(1));
    }
    return int(std::min<qsizetype>(digits, 1 << 20));
}

double markdownListIndentForDisplay(const QString& text, double fontSize) {
    return markdownListIndentForDigits(maxOrderedListDigitsForDisplay(text), fontSize);
}

double markdownListIndentForDigits(int digits, double fontSize) {
    // At font size 14, one digit gives 2 × 14 × 0.68 + 12 = 31.04 and two give 40.56. At size 8
    // one digit gives 22.88, so the floor of 24 applies.
    return std::max(24.0, (digits + 1) * fontSize * 0.68 + 12);
}

}  // namespace kelto
