/*
 * Draws an attachment as a rounded chip and, when a removal callback is given, places a small
 * button at its right end. The icon and label are taken from the item once at construction, and
 * both the size hints and the painting use these copies. The widths in fixedWidth, closeRect and
 * paintEvent are built from the same constants and have to agree, or the label would be elided at
 * the chip's preferred size. The button paints its own glyph, so the chip only keeps space free
 * for it.
 */
#include "app/ui/views/attachment_chip.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_route_overlay.h"  // kelto_tooltip.h needs the route complete
#include "app/ui/views/kelto_tooltip.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelto {

namespace {

using colormath::withAlpha;

constexpr int kBorder = 1;
constexpr int kPadX = 10;
constexpr int kIcon = 15;
constexpr int kGap = 6;
constexpr int kClose = 13;
constexpr double kCloseRadius = 10;
constexpr char32_t kCloseGlyph = 0xE1B2;

QFont labelFont() { return KeltoFonts::text(12, 600); }

// The close glyph in an ink well of radius 10.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab, but a mouse click does not move the focus here, so a click leaves no
        // focus highlight behind.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(S::isEn() ? QStringLiteral("Remove") : QStringLiteral("移除"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hover || isDown() || hasFocus()) {
            // The radius is capped at half the height: the button is 14 pixels tall in the chip,
            // so 7 is used instead of 10.
            const double r = std::min(kCloseRadius, height() / 2.0);
            KeltoBoxPainter::paint(painter, {QRectF(rect()), r, KeltoColors::inkWellHover()});
        }
        KeltoIcon::paintGlyph(painter, QRectF(rect()), IconGlyph::lucide(kCloseGlyph), kClose, KeltoColors::skyDeep());
    }
    void enterEvent(QEnterEvent* event) override {
        m_hover = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        m_hover = false;
        update();
        QAbstractButton::leaveEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // QAbstractButton clicks on Space by itself, but not on Return or Enter. The event is
        // accepted first and nothing follows click(), since its handler may remove the chip that
        // owns this button.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    bool m_hover = false;
};

}  // namespace

AttachmentChip::AttachmentChip(AttachmentItem item, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_onRemove(std::move(onRemove)) {
    // The glyph looks at the file system once, not on every paint.
    m_icon = m_item.icon();
    m_label = m_item.displayLabel();
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);
    // The preferred width is also the maximum; a layout may squeeze the chip down to
    // minimumSizeHint, and the label is then elided.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    if (m_item.editorContext) KeltoTooltip::attach(this, tooltipMessage(m_item));
    // Without a callback there is no button, and m_close stays null. m_onRemove is also what the
    // geometry tests, so the two go together.
    if (m_onRemove) {
        m_close = new CloseButton(this);
        // Called on a copy: the owner may drop this chip while told.
        connect(m_close, &QAbstractButton::clicked, this, [this] {
            auto onRemove = m_onRemove;
            onRemove();
        });
    }
}

// An item with an editor context but no instruction still gets the bare heading as its tooltip.
QString AttachmentChip::tooltipMessage(const AttachmentItem& item) {
    if (!item.editorContext) return {};
    const QString instruction = item.editorInstruction();
    return instruction.isEmpty() ? QStringLiteral("设计评论") : QStringLiteral("设计评论：") + instruction;
}

// All but the label: 2 × 11 + 15 + 6 = 43 pixels, and 6 + 13 more with a close button, 62 in all.
int AttachmentChip::fixedWidth() const {
    return 2 * (kBorder + kPadX) + kIcon + kGap + (m_onRemove ? kGap + kClose : 0);
}

QSize AttachmentChip::sizeHint() const {
    // Rounded up, because a fraction of a pixel lost here would leave the label too little room
    // and elide it.
    return {fixedWidth() + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(m_label))), kHeight};
}

// Leaves room for the ellipsis alone, the least an elided label shows.
QSize AttachmentChip::minimumSizeHint() const {
    const double ellipsis = QFontMetricsF(labelFont()).horizontalAdvance(QStringLiteral("…"));
    return {fixedWidth() + int(std::ceil(ellipsis)), kHeight};
}

QRectF AttachmentChip::closeRect() const {
    if (!m_onRemove) return {};
    // In a chip 120 wide the well starts at 120 - 1 - 10 - 13 = 96, and at 9.5 from the top.
    return QRectF(width() - kBorder - kPadX - kClose, (height() - kClose) / 2.0, kClose, kClose);
}

void AttachmentChip::resizeEvent(QResizeEvent*) {
    // The half-pixel top is widened to whole pixels, 9 to 23, so the button covers the whole glyph
    // area. This is the only place that positions it.
    if (m_close) m_close->setGeometry(closeRect().toAlignedRect());
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor sky = KeltoColors::sky();
    const QColor deep = KeltoColors::skyDeep();
    const double r = KeltoRadii::smallRadius;
    KeltoBoxPainter::paint(painter,
                           KeltoBoxPainter::inside(rect(), r, withAlpha(sky, 0.18), withAlpha(sky, 0.55), kBorder));

    double x = kBorder + kPadX;
    const double mid = height() / 2.0;
    KeltoIcon::paintGlyph(painter, QRectF(x, mid - kIcon / 2.0, kIcon, kIcon), m_icon, kIcon, deep);
    x += kIcon + kGap;
    // The label ends one gap before the close well, or at the right padding without one. At width
    // 120 with a button it runs from 32 to 90.
    const double right = m_onRemove ? closeRect().left() - kGap : width() - kBorder - kPadX;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(deep);
    // A chip narrower than its fixed parts would give a negative width, so it is held at 0.
    const QString shown = metrics.elidedText(m_label, Qt::ElideRight, std::max(0.0, right - x));
    painter.drawText(QRectF(x, 0, std::max(0.0, right - x), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace kelto
