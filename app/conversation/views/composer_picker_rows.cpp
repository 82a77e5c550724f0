/*
 * Draws and measures the widgets that a composer picker menu is stacked from. Each works without
 * child widgets or a layout: its size hint is computed from font metrics and shared pixel
 * constants, and its paint handler repeats the same arithmetic, so the two have to be changed
 * together. Single lines go through paintLine(), which elides them, while the note and the bubble
 * leave wrapping to KeltoTextBlock. A row consumes its width from both ends: the icon from the
 * leading side, the mark and alias from the trailing side, and the title and detail share what is
 * left.
 */
#include "app/conversation/views/composer_picker_rows.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

using colormath::withAlpha;

namespace {

// Row metrics in logical pixels. Both sizeHint() and paintEvent() read them, so a new value moves
// the reserved space and the drawing at once.
constexpr int kPadX = 6, kPadY = 3, kIcon = 14, kIconGap = 7, kAliasGap = 8, kMarkGap = 6, kDetailGap = 8;
constexpr KeltoTextStyle kTitleStyle{13, 400, 1.2};
constexpr KeltoTextStyle kDetailStyle{12, 400, 1.1};
constexpr KeltoTextStyle kSmallStyle{12, 400, 1.2};
constexpr char32_t kCheckGlyph = 0xE06C;  // Lucide check
constexpr char32_t kArrowGlyph = 0xE06F;  // Lucide chevron-right

QFont fontFor(const KeltoTextStyle& style) { return KeltoFonts::text(style.pixelSize, style.weight); }

double advance(const QString& text, const KeltoTextStyle& style) {
    return QFontMetricsF(fontFor(style)).horizontalAdvance(text);
}

// One line of `text` elided to `width`, its ink centred on a line of
// `lineHeight` from `top`.
void paintLine(QPainter& p, const QString& text, const KeltoTextStyle& style, double left, double top,
               double lineHeight, double width, const QColor& color) {
    // Callers may pass a zero or negative width when a row runs out of room; nothing is drawn
    // then.
    if (width <= 0 || text.isEmpty()) return;
    const QFont font = fontFor(style);
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    // The baseline comes from the full text, not the elided one, so a line keeps its height
    // position whether or not it was shortened.
    p.drawText(QPointF(left, top + SlidingPillContent::baselineFor(text, style, lineHeight)), shown);
}

}  // namespace

// --- row ---

ComposerPickerRow::ComposerPickerRow(Content content, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), m_content(std::move(content)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setText(m_content.title);
    setAccessibleName(m_content.title);
    if (m_content.detail) setAccessibleDescription(*m_content.detail);
    // Both this line and the cursor test `onTap` before the connect below moves it away; after the
    // move it could no longer tell whether the row has an action.
    setEnabled(bool(onTap));
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

void ComposerPickerRow::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    // Assistive tools read the active row as the selected one.
    setCheckable(true);
    // QAbstractButton ignores setChecked() while it is not checkable, so the call above has to
    // come first.
    setChecked(active);
    update();
}

// The height is the larger of a floor and the content plus padding, so `rowHeight` is a minimum
// and not a fixed height. With a title line of 15.6 and a detail line of 13.2, a detail underneath
// gives 15.6 + 2 + 13.2 = 30.8, rounded up to 31, plus 6 of padding: 37. That beats the floor of
// 30, but with `twoLines` the floor of 40 wins.
QSize ComposerPickerRow::sizeHint() const {
    const bool detailUnder = m_content.detail && !m_content.inlineDetail;
    double content = KeltoTextBlock::lineHeight(kTitleStyle);
    if (detailUnder) content += 2 + KeltoTextBlock::lineHeight(kDetailStyle);
    const int floor = m_content.rowHeight.value_or(m_content.twoLines ? 40 : 30);
    const int height = std::max(floor, int(std::ceil(content)) + 2 * kPadY);
    // The detail adds nothing to the preferred width, whether under or beside the title. A long
    // one is elided instead of widening the menu.
    double width = 2 * kPadX + kIcon + kIconGap + advance(m_content.title, kTitleStyle);
    if (m_content.alias) width += kAliasGap + advance(QStringLiteral("/") + *m_content.alias, kSmallStyle);
    if (m_content.checked || m_content.arrow) width += kMarkGap + kIcon;
    return {int(std::ceil(width)), height};
}

// A row may shrink to its icon and padding, 2 * 6 + 14 = 26 wide, but keeps its full height,
// because its texts elide and never wrap.
QSize ComposerPickerRow::minimumSizeHint() const { return {2 * kPadX + kIcon, sizeHint().height()}; }

void ComposerPickerRow::enterEvent(QEnterEvent* event) {
    // Hover is recorded for a disabled row as well; paintEvent() decides whether it shows.
    m_hover = true;
    update();
    if (onEnter) onEnter();
    QAbstractButton::enterEvent(event);
}

void ComposerPickerRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    if (onLeave) onLeave();
    QAbstractButton::leaveEvent(event);
}

void ComposerPickerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The active wash takes precedence over the hover wash, and a disabled row gets the hover wash
    // in no case.
    if (m_active)
        KeltoBoxPainter::paint(p, {box, 4, withAlpha(KeltoColors::ink(), 0.055)});
    else if (m_hover && isEnabled())
        KeltoBoxPainter::paint(p, {box, 4, KeltoColors::inkWellHover()});

    const bool enabled = isEnabled();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF inner = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const double titleLine = KeltoTextBlock::lineHeight(kTitleStyle);
    const bool detailUnder = m_content.detail && !m_content.inlineDetail;
    const double block = titleLine + (detailUnder ? 2 + KeltoTextBlock::lineHeight(kDetailStyle) : 0);
    // Centres the title and any detail under it as one block. A 40 high row with a 15.6 title
    // alone has 34 inside, so the block starts at 3 + 9.2 = 12.2. The clamp pins a block that is
    // too tall to the top padding.
    const double top = inner.top() + std::max(0.0, (inner.height() - block) / 2);
    // Lay out left to right, then mirror for right-to-left text.
    auto place = [&](double x, double w) { return rtl ? box.width() - x - w : x; };

    // From here `x` and `right` bound the free span in left-to-right terms, and place() mirrors
    // only the final position. In a 200 wide row the icon at x 6 lands at 200 - 6 - 14 = 180 when
    // mirrored.
    double x = inner.left();
    const QColor iconColor = enabled ? KeltoColors::inkMuted() : KeltoColors::inkDim();
    KeltoIcon::paintGlyph(p, QRectF(place(x, kIcon), top + (titleLine - kIcon) / 2, kIcon, kIcon), m_content.icon,
                          kIcon, iconColor);
    x += kIcon + kIconGap;

    double right = inner.right();
    if (m_content.checked || m_content.arrow) {
        // One slot serves both marks, and the check wins if both flags are set.
        const IconGlyph mark = IconGlyph::lucide(m_content.checked ? kCheckGlyph : kArrowGlyph);
        QRectF markBox(place(right - kIcon, kIcon), top + (titleLine - kIcon) / 2, kIcon, kIcon);
        p.save();
        if (m_content.arrow && rtl) {
            // The arrow points the way the text runs.
            p.translate(markBox.center());
            // Scaling flips around the origin, so the origin is first moved to the mark's centre
            // and afterwards back; otherwise the glyph would land outside its box. The restore()
            // below ends the flip before any text is drawn.
            p.scale(-1, 1);
            p.translate(-markBox.center());
        }
        KeltoIcon::paintGlyph(p, markBox, mark, kIcon, KeltoColors::inkMuted());
        p.restore();
        right -= kIcon + kMarkGap;
    }
    if (m_content.alias) {
        const QString alias = QStringLiteral("/") + *m_content.alias;
        // The alias gets at most half of the free span, so it can't push out the title. In a 200
        // wide row without a mark the span runs from 27 to 194, which caps the alias at 83.5.
        const double w = std::min(advance(alias, kSmallStyle), std::max(0.0, (right - x) / 2));
        // The extra half pixel keeps rounding from eliding a text that measured exactly `w`.
        paintLine(p, alias, kSmallStyle, place(right - w, w), top, titleLine, w + 0.5, KeltoColors::inkDim());
        right -= w + kAliasGap;
    }

    const QColor titleColor = enabled ? KeltoColors::ink() : KeltoColors::inkDim();
    const double room = std::max(0.0, right - x);
    if (m_content.detail && m_content.inlineDetail) {
        // Title and detail share the room 3 to 2 after the gap: a room of 108 gives 60 and 40.
        // With a room under 8 both widths turn negative and paintLine() skips them.
        const double titleW = (room - kDetailGap) * 3 / 5;
        const double detailW = room - kDetailGap - titleW;
        paintLine(p, m_content.title, kTitleStyle, place(x, titleW), top, titleLine, titleW, titleColor);
        paintLine(p, *m_content.detail, kSmallStyle, place(x + titleW + kDetailGap, detailW), top, titleLine, detailW,
                  KeltoColors::inkMuted());
        return;
    }
    paintLine(p, m_content.title, kTitleStyle, place(x, room), top, titleLine, room, titleColor);
    if (detailUnder)
        paintLine(p, *m_content.detail, kDetailStyle, place(x, room), top + titleLine + 2,
                  KeltoTextBlock::lineHeight(kDetailStyle), room, KeltoColors::inkMuted());
}

// --- label ---

namespace {
constexpr int kLabelLeft = 6, kLabelTop = 5, kLabelRight = 6, kLabelBottom = 6, kLabelSpacing = 8, kRunSpacing = 3;
}

ComposerPickerLabel::ComposerPickerLabel(const QString& text, const QString& trailing, QWidget* parent)
    : QWidget(parent), m_text(text), m_trailing(trailing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Decides between one run and two for both heightForWidth() and paintEvent(), so the reserved
// height matches what is drawn. Texts of 60 and 40 need 60 + 8 + 40 = 108 inside, hence a width of
// 120. The 0.01 absorbs floating-point error at an exact fit.
bool ComposerPickerLabel::fitsOneRun(double width) const {
    const double inner = width - kLabelLeft - kLabelRight;
    return m_trailing.isEmpty() ||
           advance(m_text, kSmallStyle) + kLabelSpacing + advance(m_trailing, kSmallStyle) <= inner + 0.01;
}

QSize ComposerPickerLabel::sizeHint() const {
    // The width is rounded up before the margins are added, so the hint always describes the
    // one-run form.
    const double w = advance(m_text, kSmallStyle) + kLabelSpacing + advance(m_trailing, kSmallStyle);
    return {int(std::ceil(w)) + kLabelLeft + kLabelRight, heightForWidth(int(std::ceil(w)) + kLabelLeft + kLabelRight)};
}

// With a line of 14.4, one run gives 15 + 11 = 26 and two runs give 31.8, rounded to 32, plus 11 =
// 43.
int ComposerPickerLabel::heightForWidth(int width) const {
    const double line = KeltoTextBlock::lineHeight(kSmallStyle);
    const double runs = fitsOneRun(width) ? line : 2 * line + kRunSpacing;
    return int(std::ceil(runs)) + kLabelTop + kLabelBottom;
}

void ComposerPickerLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double line = KeltoTextBlock::lineHeight(kSmallStyle);
    const double inner = width() - kLabelLeft - kLabelRight;
    paintLine(p, m_text, kSmallStyle, kLabelLeft, kLabelTop, line, inner, KeltoColors::inkMuted());
    if (m_trailing.isEmpty()) return;
    if (fitsOneRun(width())) {
        // The trailing text is measured so that its end, not its start, meets the right margin.
        const double w = advance(m_trailing, kSmallStyle);
        paintLine(p, m_trailing, kSmallStyle, width() - kLabelRight - w, kLabelTop, line, w + 0.5,
                  KeltoColors::inkDim());
    } else {
        paintLine(p, m_trailing, kSmallStyle, kLabelLeft, kLabelTop + line + kRunSpacing, line, inner,
                  KeltoColors::inkDim());
    }
}

// --- divider ---

ComposerPickerDivider::ComposerPickerDivider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ComposerPickerDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The one pixel rule sits in the middle of the 9 high hint, with 4 pixels of space on either
    // side.
    p.fillRect(QRectF(0, 4, width(), 1), withAlpha(KeltoColors::inkFaint(), 0.12));
}

// --- note ---

ComposerPickerNote::ComposerPickerNote(const QString& text, int padding, double lineHeight, QWidget* parent)
    : QWidget(parent), m_text(text), m_padding(padding), m_style{12, 400, lineHeight} {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize ComposerPickerNote::sizeHint() const {
    // Prefers the width at which the text needs no wrapping; a narrower menu asks heightForWidth()
    // for the taller, wrapped height.
    const int w = int(std::ceil(KeltoTextBlock::naturalWidth(m_text, m_style))) + 2 * m_padding;
    return {w, heightForWidth(w)};
}

int ComposerPickerNote::heightForWidth(int width) const {
    // Keeps the wrap width positive when the widget is narrower than its padding: width 10 with
    // padding 8 would give -6 and becomes 1.
    const double inner = std::max(1, width - 2 * m_padding);
    return int(std::ceil(KeltoTextBlock::heightFor(m_text, m_style, inner))) + 2 * m_padding;
}

void ComposerPickerNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    KeltoTextBlock::paint(p, QRectF(rect()).adjusted(m_padding, m_padding, -m_padding, -m_padding), m_text, m_style,
                          KeltoColors::inkMuted());
}

// --- skill hint ---

namespace {

constexpr int kHintPadX = 10, kHintPadY = 8, kHintMaxWidth = 300;
constexpr KeltoTextStyle kHintStyle{12, 400, 1.5};

// Measures its text once, in the constructor, and sizes itself to it; a different text needs a new
// bubble.
class SkillHintBubble : public QWidget {
public:
    SkillHintBubble(const QString& text, int maxWidth) : m_text(text) {
        setObjectName(QStringLiteral("composer-skill-hint"));
        // The cap covers the padding too. With `maxWidth` 200 the text gets 180: a text 120 wide
        // makes a bubble of 140, and one 400 wide wraps at 180.
        const double inner = std::max(1, std::min(kHintMaxWidth, maxWidth) - 2 * kHintPadX);
        const double w = std::min(inner, KeltoTextBlock::naturalWidth(text, kHintStyle));
        const double h = KeltoTextBlock::heightFor(text, kHintStyle, w);
        // Rounding up leaves the painted text area at least as large as the one measured.
        resize(int(std::ceil(w)) + 2 * kHintPadX, int(std::ceil(h)) + 2 * kHintPadY);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 6, KeltoColors::paperSoft(),
                                                          withAlpha(KeltoColors::inkFaint(), 0.2)));
        KeltoTextBlock::paint(p, QRectF(rect()).adjusted(kHintPadX, kHintPadY, -kHintPadX, -kHintPadY), m_text,
                              kHintStyle, KeltoColors::ink());
    }

private:
    QString m_text;
};

}  // namespace

// The bubble has no parent, so the caller has to give it one or delete it.
QWidget* makeComposerSkillHintBubble(const QString& text, int maxWidth) { return new SkillHintBubble(text, maxWidth); }

}  // namespace kelto
