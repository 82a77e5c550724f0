/*
 * Draws the pieces of a floating menu and works out how a row's text fits into it. A row's
 * sizeHint, textWidthFor and paintEvent all account for the same parts around the text: padding,
 * icon slot, trailing mark, shortcut and inline subtitle. A change to one of these parts has to be
 * made in all three, or rows are measured with one text width and painted with another. Line
 * breaking is shared too: wrapped serves both the height and the painting. The hover, focus,
 * active and flash flags affect the fill alone and never the size.
 */
#include "app/ui/views/kelto_menu_item.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"

#include <QKeyEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace kelto {
using namespace colormath;

namespace {
// Darkness is judged from the paper colour at each call, so nothing here has to be told when the
// palette changes.
bool darkPalette() { return isDark(KeltoColors::paper()); }

QFont menuFont(int px, int weight = 400) { return KeltoFonts::text(px, weight); }

constexpr int kPadX = 9;
constexpr int kIconSlot = 15;
constexpr int kIconGap = 7;
constexpr int kTrailingSlot = 18;
constexpr char32_t kChevron = 0xE06F;
// 13 × 1.3 is 16.9 and 12 × 1.35 is 16.2. The fractions are kept and rounded up only once the
// lines of a row are added together.
constexpr double kTitleLine = 13 * 1.3;
constexpr double kSubtitleLine = 12 * 1.35;

// `text` wrapped at `width` into at most `maxLines` lines, the last elided.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    // A word too long for the line may be split anywhere; otherwise breaks fall between words.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // paintEvent passes whatever width is left, which can fall to zero or below in a very
        // narrow row, so the layout gets at least 1.
        line.setLineWidth(std::max(1.0, width));
        // The last allowed line takes all the remaining text, not just what the layout would put
        // there, and is elided if that is too wide. With maxLines 2, the first line is kept as
        // broken and the second holds the whole rest.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The space at which a line was broken still belongs to its text, so it is trimmed off.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Callers multiply by the number of lines, so even empty text must count as one.
    if (lines.isEmpty()) lines << QString();
    return lines;
}
constexpr char32_t kCheck = 0xE06C;

// The whole width `text` takes on one line, measured as `wrapped` lays it
// out, so a row given this width keeps it on one line.
int lineWidth(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        // A line this wide keeps the text from wrapping, so its natural width is that of the whole
        // text.
        line.setLineWidth(1e6);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    // Rounded up, because a row even a fraction too narrow would push the last word onto a second
    // line.
    return int(std::ceil(width));
}
}  // namespace

// --- surface ---

KeltoMenuSurface::KeltoMenuSurface(QWidget* child, int padding, QWidget* parent)
    : QWidget(parent), m_child(child), m_padding(padding) {
    child->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The padding added here is what resizeEvent takes off again: a child of 200 × 100 with padding 5
// asks for 210 × 110.
QSize KeltoMenuSurface::sizeHint() const { return m_child->sizeHint() + QSize(2 * m_padding, 2 * m_padding); }

void KeltoMenuSurface::resizeEvent(QResizeEvent*) {
    m_child->setGeometry(rect().adjusted(m_padding, m_padding, -m_padding, -m_padding));
}

void KeltoMenuSurface::paintEvent(QPaintEvent*) {
    const bool dark = darkPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // No drop shadow yet: the surface has no margin outside its border to
    // draw one into.
    const QColor fill = dark ? over(KeltoColors::ink(), 0.035, KeltoColors::paperSoft()) : KeltoColors::paperSoft();
    KeltoBoxPainter::paint(p, {box, 14, fill, withAlpha(KeltoColors::ink(), dark ? 0.1 : 0.09), 1});
}

// --- section label ---

KeltoMenuSectionLabel::KeltoMenuSectionLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {}

QSize KeltoMenuSectionLabel::sizeHint() const {
    const QFontMetrics fm(menuFont(12, 500));
    // The 14 and 8 are the insets used in paintEvent, 7 on each side and 6 above plus 2 below. The
    // height is ceil(15.6) + 8 = 24.
    return {fm.horizontalAdvance(m_text) + 14, int(std::ceil(12 * 1.3)) + 8};
}

void KeltoMenuSectionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(menuFont(12, 500));
    p.setPen(KeltoColors::inkDim());
    p.drawText(rect().adjusted(7, 6, -7, -2), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// --- divider ---

KeltoMenuDivider::KeltoMenuDivider(QWidget* parent) : QWidget(parent) {}

void KeltoMenuDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At the hinted height of 9 the line starts at 4.5 − 0.5 = 4 and so fills exactly one row of
    // pixels.
    p.fillRect(QRectF(7, height() / 2.0 - 0.5, width() - 14, 1), withAlpha(KeltoColors::inkFaint(), 0.16));
}

// --- row ---

KeltoMenuItem::KeltoMenuItem(const MenuChoice& choice, bool checked, bool markSlot, QWidget* parent)
    : QAbstractButton(parent), m_choice(choice), m_checked(checked), m_markSlot(markSlot) {
    setAttribute(Qt::WA_Hover);
    // Reached by Tab; a click leaves the focus with the menu, which takes
    // the shortcut letters.
    setFocusPolicy(Qt::TabFocus);
    setEnabled(choice.enabled);
    setText(choice.label);
    setAccessibleName(choice.label);
    connect(this, &QAbstractButton::clicked, this, &KeltoMenuItem::tapped);
}

void KeltoMenuItem::setActive(bool active) {
    // An unchanged state returns early, which spares a repaint when the menu sets the same value
    // again.
    if (m_active == active) return;
    m_active = active;
    update();
}

void KeltoMenuItem::setFlashLit(bool lit) {
    if (m_flash == lit) return;
    m_flash = lit;
    update();
}

QColor KeltoMenuItem::titleColor() const {
    // The first match wins: a disabled destructive row is faint rather than red, and destructive
    // goes before muted.
    if (!m_choice.enabled) return KeltoColors::inkFaint();
    if (m_choice.destructive) return QColor::fromRgba(darkPalette() ? 0xFFFF9080 : 0xFFC0402C);
    if (m_choice.muted) return KeltoColors::inkDim();
    return KeltoColors::ink();
}

QSize KeltoMenuItem::sizeHint() const {
    const QFontMetrics title(menuFont(13));
    // For a label 100 wide with an icon and nothing else the row asks for 18 + 100 + 22 = 140.
    int w = 2 * kPadX + lineWidth(m_choice.label, menuFont(13));
    if (m_choice.icon) w += kIconSlot + kIconGap;
    const bool hasChildren = this->hasChildren();
    if (m_choice.inlineSubtitle && m_choice.subtitle)
        w += 10 + std::min(120, title.horizontalAdvance(*m_choice.subtitle));
    if (m_choice.shortcut && m_choice.enabled) w += 14 + title.horizontalAdvance(*m_choice.shortcut);
    // When some row of the menu is checked, every single-line row pays for the 18-wide slot,
    // marked or not, so their right edges line up. Other rows pay 7 + 13 = 20, and only if they
    // have a mark of their own.
    if (!isTwoLine() && m_markSlot)
        w += kTrailingSlot;
    else if (hasChildren || m_checked)
        w += kIconGap + 13;
    if (isTwoLine()) {
        w = std::max(
            w, 2 * kPadX + lineWidth(*m_choice.subtitle, menuFont(12)) + (m_choice.icon ? kIconSlot + kIconGap : 0));
    }
    return {w, heightForWidth(w)};
}

double KeltoMenuItem::textWidthFor(double width) const {
    const QFontMetrics fm(menuFont(13));
    // A single-line row 200 wide with an icon and a mark slot leaves 200 − 18 − 22 − 18 = 142 for
    // its title.
    double w = width - 2 * kPadX;
    if (m_choice.icon) w -= kIconSlot + kIconGap;
    const bool hasChildren = this->hasChildren();
    if (hasChildren || m_checked || (m_markSlot && !isTwoLine()))
        w -= (m_markSlot && !isTwoLine()) ? kTrailingSlot : 13 + kIconGap;
    if (m_choice.shortcut && m_choice.enabled) w -= fm.horizontalAdvance(*m_choice.shortcut) + 14;
    // The subtitle is measured after eliding to 120, just as paintEvent measures it, so both
    // arrive at the same title width.
    if (m_choice.inlineSubtitle && m_choice.subtitle)
        w -= fm.horizontalAdvance(fm.elidedText(*m_choice.subtitle, Qt::ElideRight, 120)) + 10;
    return std::max(1.0, w);
}

int KeltoMenuItem::heightForWidth(int width) const {
    const double text = textWidthFor(width);
    const int titleLines = int(wrapped(m_choice.label, menuFont(13), text, 2).size());
    // The 10 is the padding of 5 above and below. One title line gives ceil(16.9) + 10 = 27,
    // raised to 32; two give ceil(33.8) + 10 = 44.
    if (!isTwoLine()) return std::max(32, int(std::ceil(titleLines * kTitleLine)) + 10);
    const int subLines = int(wrapped(*m_choice.subtitle, menuFont(12), text, 3).size());
    // One line of each gives ceil(16.9 + 1 + 16.2) + 12 = 47, where 12 is the padding of 6 above
    // and below.
    return int(std::ceil(titleLines * kTitleLine + 1 + subLines * kSubtitleLine)) + 12;
}

void KeltoMenuItem::paintEvent(QPaintEvent*) {
    const bool dark = darkPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The flash takes precedence over the plain highlight. An active row is lit even without
    // pointer or focus, while hover and focus light enabled rows only.
    if (m_flash)
        KeltoBoxPainter::paint(p, {QRectF(rect()), 8, withAlpha(KeltoColors::skyDeep(), dark ? 0.3 : 0.16)});
    else if (((m_hover || m_keyboardFocus) && m_choice.enabled) || m_active)
        KeltoBoxPainter::paint(p, {QRectF(rect()), 8, withAlpha(KeltoColors::ink(), dark ? 0.08 : 0.05)});

    const bool two = isTwoLine();
    const int padY = two ? 6 : 5;
    // Each part drawn below cuts its room off this box before the next one is placed. The order
    // therefore sets the arrangement: from the right edge inward come the mark, the shortcut and
    // the inline subtitle, and the title gets what remains.
    QRectF content = QRectF(rect()).adjusted(kPadX, padY, -kPadX, -padY);
    const double lineH = 13 * 1.3;
    // The icon and the marks sit beside the first title line of a two-line row, and in the
    // vertical middle of a single-line one.
    const double top = two ? content.top() : content.center().y() - lineH / 2;
    if (m_choice.icon) {
        const QColor c = m_choice.destructive ? titleColor() : KeltoColors::inkMuted();
        KeltoIcon::paintGlyph(p, QRectF(content.left(), top, kIconSlot, lineH), *m_choice.icon, 14, c);
        content.setLeft(content.left() + kIconSlot + kIconGap);
    }
    // Trailing mark.
    const bool hasChildren = this->hasChildren();
    if (hasChildren || m_checked || (m_markSlot && !two)) {
        const double slot = (m_markSlot && !two) ? kTrailingSlot : 13;
        const QRectF markBox(content.right() - slot, top, slot, lineH);
        // A row that is checked and also has children shows the chevron only.
        if (hasChildren)
            KeltoIcon::paintGlyph(p, markBox.adjusted(slot - 12, 0, 0, 0), IconGlyph::lucide(kChevron), 12,
                                  KeltoColors::inkDim());
        else if (m_checked)
            KeltoIcon::paintGlyph(p, markBox.adjusted(slot - 13, 0, 0, 0), IconGlyph::lucide(kCheck), 13,
                                  KeltoColors::skyDeep());
        // The 18-wide slot already contains its gap to the text; the bare 13-wide mark needs the
        // extra 7.
        content.setRight(content.right() - slot - ((m_markSlot && !two) ? 0 : kIconGap));
    }
    p.setFont(menuFont(13));
    const QFontMetrics fm(p.font());
    if (m_choice.shortcut && m_choice.enabled) {
        const int sw = fm.horizontalAdvance(*m_choice.shortcut);
        p.setPen(KeltoColors::inkDim());
        p.drawText(QRectF(content.right() - sw, top, sw, lineH), Qt::AlignRight | Qt::AlignVCenter, *m_choice.shortcut);
        content.setRight(content.right() - sw - 14);
    }
    if (m_choice.inlineSubtitle && m_choice.subtitle) {
        const QString text = fm.elidedText(*m_choice.subtitle, Qt::ElideRight, 120);
        const int sw = fm.horizontalAdvance(text);
        p.setPen(KeltoColors::inkDim());
        p.drawText(QRectF(content.right() - sw, top, sw, lineH), Qt::AlignRight | Qt::AlignVCenter, text);
        content.setRight(content.right() - sw - 10);
    }
    const QStringList title = wrapped(m_choice.label, p.font(), content.width(), 2);
    // A title wrapped in a single-line row is centred as a block; in a two-line row it starts at
    // the top, because the subtitle follows it.
    double y = two ? content.top() : content.center().y() - title.size() * lineH / 2;
    p.setPen(titleColor());
    for (const QString& line : title) {
        p.drawText(QRectF(content.left(), y, content.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineH;
    }
    if (two) {
        p.setFont(menuFont(12));
        p.setPen(KeltoColors::inkDim());
        // This is the 1 that heightForWidth counts between title and subtitle.
        y += 1;
        for (const QString& line : wrapped(*m_choice.subtitle, p.font(), content.width(), 3)) {
            p.drawText(QRectF(content.left(), y, content.width(), kSubtitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
            y += kSubtitleLine;
        }
    }
}

void KeltoMenuItem::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
    emit hovered();
}

void KeltoMenuItem::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void KeltoMenuItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            click();
            return;
        default: QAbstractButton::keyPressEvent(event);  // Space; the rest goes on to the menu
    }
}

void KeltoMenuItem::focusInEvent(QFocusEvent* event) {
    // Focus that comes by other means than Tab or Backtab leaves the row unlit.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void KeltoMenuItem::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

}  // namespace kelto
