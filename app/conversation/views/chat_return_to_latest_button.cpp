/*
 * Paints a pill-shaped button that fades in and out and can carry a dot for a new answer. Fading
 * changes only the painted opacity and whether the mouse reaches the button; the widget itself is
 * not hidden. The label feeds the accessible name, the size and the painting, so a change of the
 * new-answer state refreshes all three.
 */
#include "app/conversation/views/chat_return_to_latest_button.h"

#include <QPainter>

#include "app/conversation/motion_duration.h"
#include "app/conversation/views/linear_tween.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {
constexpr char32_t kArrowDown = 0xE042;
const KeltoTextStyle kLabel{12, 500, 1.2};
}  // namespace

ChatReturnToLatestButton::ChatReturnToLatestButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("chat-return-to-latest"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_fade = std::make_unique<LinearTween>(
        0, kFadeMs, [this] { update(); }, this);
    setAccessibleName(label());
    KeltoTooltip::attach(this, QString::fromUtf8("回到最新消息"));
    // Matches the starting opacity of 0: clicks pass to what lies beneath until setShowing(true).
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

ChatReturnToLatestButton::~ChatReturnToLatestButton() = default;

QString ChatReturnToLatestButton::label() const {
    return m_new ? QString::fromUtf8("有新回答") : QString::fromUtf8("回到最新消息");
}

double ChatReturnToLatestButton::opacity() const { return m_fade->value(); }

void ChatReturnToLatestButton::setShowing(bool showing) {
    if (showing == m_showing) return;
    m_showing = showing;
    // Switched at the start of the fade, so a button that is fading out no longer takes clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !showing);
    // With a motion duration of 0 the tween is replaced by one that starts at the target value.
    // This also discards a fade still under way.
    if (motionDurationFor(kFadeMs) == 0) {
        m_fade = std::make_unique<LinearTween>(
            showing ? 1 : 0, kFadeMs, [this] { update(); }, this);
        update();
    } else {
        m_fade->animateTo(showing ? 1 : 0);
    }
}

void ChatReturnToLatestButton::setHasNewAnswer(bool hasNew) {
    if (hasNew == m_new) return;
    m_new = hasNew;
    setAccessibleName(label());
    // The width depends on the label and on the dot, so the parent has to ask for the size again.
    updateGeometry();
    update();
}

// The sums match paintEvent(). A text width of 72.3 rounds up to 73 and gives 109 without the dot;
// the text then starts at 30 and leaves 6 px on its right. The dot adds 12 to both the start and
// the width.
QSize ChatReturnToLatestButton::sizeHint() const {
    const double text = KeltoTextBlock::naturalWidth(label(), kLabel);
    return {int(std::ceil(text)) + 14 + 16 + 6 + (m_new ? 12 : 0), 32};
}

void ChatReturnToLatestButton::paintEvent(QPaintEvent*) {
    const double opacity = m_fade->value();
    if (opacity <= 0) return;
    QPainter p(this);
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px border falls on whole pixels. The radius of half the
    // height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KeltoBoxPainter::paint(p, KeltoBox{box, box.height() / 2, KeltoColors::paperRaise(), KeltoColors::hairline(), 1});
    double x = 10;
    if (m_new) {
        KeltoBoxPainter::paint(p, KeltoBox{QRectF(x, height() / 2.0 - 3, 6, 6), 3, KeltoColors::skyDeep()});
        // The dot's 6 px plus a gap of 6.
        x += 12;
    }
    KeltoIcon::paintGlyph(p, QRectF(x, (height() - 14) / 2.0, 14, 14), IconGlyph::lucide(kArrowDown), 14,
                          KeltoColors::inkMuted());
    // The icon's 14 px plus a gap of 6.
    x += 20;
    const double lineHeight = KeltoTextBlock::lineHeight(kLabel);
    KeltoTextBlock::paint(p, QRectF(x, (height() - lineHeight) / 2.0, width() - x, lineHeight), label(), kLabel,
                          KeltoColors::ink());
}

}  // namespace kelto
