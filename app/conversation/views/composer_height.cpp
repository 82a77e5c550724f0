#include "app/conversation/views/composer_height.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/string_table.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

// The lines `text` wraps into at `width`, counting no further than `limit`.
int linesOf(const QString& text, const QFont& font, double width, int limit) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

}  // namespace

// As KeltoTextLayout lays a style out (design metrics, wrapping at word
// boundaries or anywhere, every line the style's line height), but a long
// draft stops at the cap: only its first lines are shaped. A long paragraph
// is tried on a growing start of it, since shaping costs with the length
// and a start that passes the cap already settles the answer.
double composerTextHeight(const QString& text, double textScale, double width, double cap) {
    KeltoTextStyle style = kComposerTextStyle;
    style.pixelSize = std::max(1, int(std::lround(kComposerTextStyle.pixelSize * textScale)));
    const double lineHeight = kComposerTextStyle.pixelSize * textScale * kComposerTextStyle.height;
    const QFont font = KeltoTextBlock::fontOf(style);
    double height = 0;
    qsizetype start = 0;
    while (start <= text.size() && height <= cap) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = text.size();
        const QStringView paragraph = QStringView(text).mid(start, end - start);
        // Lines beyond these would pass the cap anyway.
        const int limit = int(std::floor((cap - height) / lineHeight)) + 1;
        int lines = 1;
        for (qsizetype take = 2048;; take *= 4) {
            const bool whole = take >= paragraph.size();
            lines = linesOf((whole ? paragraph : paragraph.left(take)).toString(), font, width, limit);
            if (whole || lines >= limit) break;
        }
        height += lines * lineHeight;
        start = end + 1;
    }
    return height;
}

double composerHeightForText(const QString& text, bool hasAttachments, bool hasSkills,
                             const std::optional<QString>& hint, double textScale, double width, double reserved) {
    const QString measured = !text.isEmpty() ? text : hint.value_or(S::inputHint());
    const double textWidth = std::max(160.0, width - 28 - reserved);
    const double textHeight = std::clamp(composerTextHeight(measured, textScale, textWidth, kComposerTextMax),
                                         kComposerTextMin, kComposerTextMax);
    const double skills = hasSkills ? 32 : 0;
    const double total = skills + (hasAttachments ? 91 : 14) + textHeight + 11 + 34 + 8;
    const double floor = hasAttachments ? 144 : 82;
    const double cap = (hasAttachments ? 280 : 230) + skills;
    return std::clamp(total, floor, cap);
}

}  // namespace kelto
