/*
 * Shows a quota notice as a card with an icon, three wrapped texts and a close button. The
 * constructor builds the children, resizeEvent() places them by hand and paintEvent() draws the
 * card and icon behind them. heightForWidth() repeats the vertical sums of resizeEvent(), so a
 * change to padding or gaps has to be made in both.
 */
#include "app/workbench/views/sidebar_quota_notice.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"

namespace kelto {

namespace {

constexpr int kPad = 12;
constexpr int kIcon = 15;
constexpr int kClose = 22;

}  // namespace

SidebarQuotaNotice::SidebarQuotaNotice(const QuotaSidebarNoticeData& notice, std::function<void()> onDismiss,
                                       QWidget* parent)
    : QWidget(parent), m_notice(notice) {
    // Title and reset text are part of the name, so notices that differ in either can be told
    // apart.
    setObjectName(QStringLiteral("quota-sidebar-") + notice.title + QLatin1Char('-') + notice.resetText);
    const auto ink = [] { return KeltoColors::ink(); };
    const auto muted = [] { return KeltoColors::inkMuted(); };
    m_title = new KeltoTextBlock(notice.title, KeltoTextStyle{12, 700, 1.3}, ink, this);
    m_message = new KeltoTextBlock(notice.message, KeltoTextStyle{12, 400, 1.28}, muted, this);
    m_reset =
        new KeltoTextBlock(QStringLiteral("下次重置：") + notice.resetText, KeltoTextStyle{12, 400, 1.3}, muted, this);
    m_close = new SidebarGlyphButton(wbglyph::kClose, QStringLiteral("关闭额度提醒"), kClose, 13, this);
    m_close->setObjectName(QStringLiteral("quota-sidebar-close"));
    connect(m_close, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        // The callback may be empty; the click then does nothing.
        if (onDismiss) onDismiss();
    });
    setAccessibleName(notice.title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A layout asks for heightForWidth() only if the policy announces it, and the texts need more
    // height as the card narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QColor SidebarQuotaNotice::accent() const {
    // Every tone other than danger gets the warning colour.
    return m_notice.tone == KeltoNoticeTone::danger ? KeltoColors::danger() : KeltoColors::warning();
}

QStringList SidebarQuotaNotice::texts() const { return {m_title->text(), m_message->text(), m_reset->text()}; }

int SidebarQuotaNotice::heightForWidth(int width) const {
    const int text = std::max(40, width - 2 * kPad - kIcon - 8 - kClose);
    // Text heights of 16, 31 and 16 give 12 + 16 + 3 + 31 + 3 + 16 + 12 = 93.
    return kPad + m_title->heightForWidth(text) + 3 + m_message->heightForWidth(text) + 3 +
           m_reset->heightForWidth(text) + kPad;
}

void SidebarQuotaNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int x = kPad + kIcon + 8;
    // In a card 240 px wide the texts run from 35 to 212, just where the close button begins; the
    // floor of 40 keeps a very narrow card from a negative width.
    const int text = std::max(40, width() - x - kPad - kClose + 6);
    int y = kPad;
    for (KeltoTextBlock* block : {m_title, m_message, m_reset}) {
        const int h = block->heightForWidth(text);
        block->setGeometry(x, y, text, h);
        y += h + 3;
    }
    m_close->move(width() - kPad - kClose + 6, kPad - 5);
}

void SidebarQuotaNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = KeltoRadii::appWindowContentRadius();
    // One pixel shorter than the widget, which leaves room for the shadow drawn 1 px lower.
    const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -1);
    wbpaint::fillRounded(p, card.translated(0, 1), radius, QColor(0, 0, 0, qRound(0.035 * 255)));
    wbpaint::fillRounded(p, card, radius, wbpaint::alpha(KeltoColors::paperSoft(), 0.72),
                         wbpaint::alpha(accent(), 0.18));
    wbpaint::drawGlyph(p, QRectF(kPad, kPad, kIcon, 16), m_notice.exhausted ? wbglyph::kHourglass : wbglyph::kGauge,
                       kIcon, wbpaint::alpha(accent(), 0.92));
}

}  // namespace kelto
