/*
 * Centres a brand mark and a slogan as one group and keeps them so as the widget or the language
 * changes. The sizes all derive from the font size, which depends on the compact flag alone. No
 * layout object is used: place() positions both children by hand, and it has to run again after
 * anything that changes the widget's size or the slogan's text.
 */
#include "app/conversation/views/empty_chat_guide.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

// Handed to the text block as a function, so the paper colour is tested at each call.
QColor sloganColor() {
    return colormath::isDark(KeltoColors::paper()) ? QColor::fromRgba(0xFFF1EEE8) : KeltoColors::ink();
}

}  // namespace

EmptyChatGuide::EmptyChatGuide(bool compact, QWidget* parent) : QWidget(parent), m_compact(compact) {
    setObjectName(QStringLiteral("empty-chat-guide"));
    m_mark = new KeltoBrandMark(markSize(), std::nullopt, false, this);
    m_slogan = new KeltoTextBlock(S::slogan(), KeltoTextStyle{fontSize(), 500, 1.2, 0}, &sloganColor, this);
    m_slogan->setObjectName(QStringLiteral("empty-chat-slogan"));
    setAccessibleName(S::slogan());
    place();
}

QString EmptyChatGuide::slogan() const { return m_slogan->text(); }

QSize EmptyChatGuide::sizeHint() const {
    const double text = KeltoTextBlock::naturalWidth(m_slogan->text(), m_slogan->style());
    // In the compact layout a slogan 200 px wide gives 48 + 39.9 + 10.17 + 200 = 298.07, so 299
    // wide, and 40 high.
    return {int(std::ceil(2 * horizontalPadding() + markSize() + gap() + text)), int(std::ceil(markSize()))};
}

QSize EmptyChatGuide::minimumSizeHint() const { return {2 * horizontalPadding(), int(std::ceil(markSize()))}; }

void EmptyChatGuide::resizeEvent(QResizeEvent*) { place(); }

bool EmptyChatGuide::event(QEvent* event) {
    // The language changed: the slogan follows.
    if (event->type() == QEvent::LanguageChange) {
        m_slogan->setText(S::slogan());
        setAccessibleName(S::slogan());
        place();
    }
    return QWidget::event(event);
}

void EmptyChatGuide::place() {
    // The mark's own box is its size rounded up.
    const double mark = markSize();
    const int markSide = std::max(m_mark->width(), int(std::ceil(mark)));
    // Kept at 1 or more, so a very narrow widget still yields a positive text width to measure the
    // height with.
    const double room = std::max(1.0, width() - 2.0 * horizontalPadding() - markSide - gap());
    const double textWidth =
        std::min(room, std::ceil(KeltoTextBlock::naturalWidth(m_slogan->text(), m_slogan->style())));
    const double textHeight = KeltoTextBlock::heightFor(m_slogan->text(), m_slogan->style(), textWidth);
    const double total = markSide + gap() + textWidth;
    // At 800 px wide, with a 54 px mark box, a gap of 13.57 and 300 px of text, the total is
    // 367.57 and the group starts at 216. When space runs out, the padding is the lower limit.
    const double left = std::max<double>(horizontalPadding(), (width() - total) / 2);
    const double middle = height() / 2.0;
    m_mark->move(int(std::round(left)), int(std::round(middle - markSide / 2.0 - mark * 0.031)));
    m_slogan->setGeometry(int(std::round(left + markSide + gap())), int(std::round(middle - textHeight / 2)),
                          int(std::ceil(textWidth)), int(std::ceil(textHeight)));
}

}  // namespace kelto
