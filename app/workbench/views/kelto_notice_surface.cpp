/*
 * Shows a notice whose parts are placed by hand. heightForWidth() measures and place() positions
 * with the same paddings and gaps, so a change to one must be made in the other, or the content no
 * longer fits the height. paintEvent() draws the background, border and tone icon; the texts, the
 * close button and the actions are child widgets.
 */
#include "app/workbench/views/kelto_notice_surface.h"

#include <QPainter>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

constexpr int kPad = 14;
constexpr int kIcon = 16;
constexpr int kGap = 10;
constexpr int kClose = 24;

bool darkPaper() { return colormath::relativeLuminance(KeltoColors::paper()) < 0.5; }

IconGlyph toneGlyph(KeltoNoticeTone tone) {
    switch (tone) {
        case KeltoNoticeTone::info: return wbglyph::kInfo;
        case KeltoNoticeTone::warning: return wbglyph::kTriangleAlert;
        case KeltoNoticeTone::danger: return wbglyph::kOctagonAlert;
    }
    return wbglyph::kInfo;
}

}  // namespace

KeltoNoticeSurface::KeltoNoticeSurface(const QString& title, const QString& message, KeltoNoticeTone tone,
                                       std::function<void()> onClose, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), m_tone(tone), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("kelto-notice"));
    m_title = new KeltoTextBlock(
        title, KeltoTextStyle{13, 600, 1.35}, [] { return KeltoColors::ink(); }, this);
    m_message = new KeltoTextBlock(
        message, KeltoTextStyle{12, 400, 1.4}, [] { return KeltoColors::inkMuted(); }, this);
    m_close = new SidebarGlyphButton(wbglyph::kClose, wbtext::pick("关闭", "Close"), kClose, 15, this);
    m_close->setObjectName(QStringLiteral("kelto-notice-close"));
    connect(m_close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
        // Runs the callback and nothing more: the notice doesn't hide or delete itself, so that is
        // up to the owner.
        if (onClose) onClose();
    });
    // The notice becomes the parent and deletes the actions with itself. They must be non-null and
    // live as long as it does, since measuring and placing go through these pointers.
    for (QWidget* a : m_actions) a->setParent(this);
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lets a layout ask for the height at the real width, as the texts wrap, rather than use the
    // hint for 420.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor KeltoNoticeSurface::accentColor(KeltoNoticeTone tone) {
    // Read on each call, so the next paint follows a change of paper.
    const bool dark = darkPaper();
    switch (tone) {
        case KeltoNoticeTone::info: return KeltoColors::skyDeep();
        case KeltoNoticeTone::warning: return QColor(dark ? 0xE3B765 : 0x946A14);
        case KeltoNoticeTone::danger: return QColor(dark ? 0xFF9080 : 0xC0402C);
    }
    return KeltoColors::skyDeep();
}

int KeltoNoticeSurface::heightForWidth(int width) const {
    // 82 pixels go to paddings, icon, gap and close button: 420 leaves 338 for text, and below 122
    // the text width stays at 40.
    const int text = std::max(40, width - 2 * kPad - kIcon - kGap - kClose - 4);
    int h = kPad + m_title->heightForWidth(text) + 4 + m_message->heightForWidth(text);
    int actions = 0;
    // The tallest action sets the row's height. A title of 18, a message of 34 and an action of 28
    // give 14 + 18 + 4 + 34 + 10 + 28 + 14 = 122, or 84 without actions.
    for (QWidget* a : m_actions) actions = std::max(actions, a->sizeHint().height());
    if (actions > 0) h += 10 + actions;
    return h + kPad;
}

void KeltoNoticeSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width());
}

void KeltoNoticeSurface::place(int width) {
    const int x = kPad + kIcon + kGap;
    const int text = std::max(40, width - x - kPad - kClose - 4);
    int y = kPad;
    const int th = m_title->heightForWidth(text);
    m_title->setGeometry(x, y, text, th);
    y += th + 4;
    const int mh = m_message->heightForWidth(text);
    m_message->setGeometry(x, y, text, mh);
    y += mh + 10;
    int right = width - kPad;
    // Goes from last to first so that the list reads left to right against the right edge. At
    // width 420, actions 80 and 60 wide land at x 258 and 346, 8 pixels apart.
    for (int i = int(m_actions.size()) - 1; i >= 0; --i) {
        const QSize s = m_actions[i]->sizeHint();
        right -= s.width();
        m_actions[i]->setGeometry(right, y, s.width(), s.height());
        right -= 8;
    }
    // Moved 4 pixels into the padding, up and to the right.
    m_close->move(width - kPad - kClose + 4, kPad - 4);
}

void KeltoNoticeSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(m_tone);
    wbpaint::fillRounded(p, QRectF(rect()), 11, KeltoColors::paperRaise(), wbpaint::alpha(accent, 0.18));
    wbpaint::drawGlyph(p, QRectF(kPad, kPad, kIcon, 18), toneGlyph(m_tone), kIcon, accent);
}

}  // namespace kelto
