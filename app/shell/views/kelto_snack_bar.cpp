/*
 * Shows a short message at the foot of the overlay and takes it away after a given time. show()
 * puts the bar on a page, pushes that page as a route and starts a timer owned by the route, which
 * dismisses it. The bar measures its text in sizeHint and the page's placement turns that into a
 * position whenever it runs. Page and bar let mouse input through, so the content below stays
 * usable.
 */
#include "app/shell/views/kelto_snack_bar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "engine/clock.h"

namespace kelto {

namespace {

constexpr int kPaddingX = 16;
constexpr int kHeight = 40;
constexpr double kRadius = 10;

// Used for measuring, eliding and drawing alike; a different font in one of them would make the
// width wrong.
QFont snackFont() { return KeltoFonts::text(13, QFont::Medium); }

// The dismissal's timer, living as long as the route.
class DismissAfter final : public QObject {
public:
    using QObject::QObject;
    Timer timer;
};

}  // namespace

KeltoSnackBar::KeltoSnackBar(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
    setObjectName(QStringLiteral("shell-snack-bar"));
    setAccessibleName(m_text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize KeltoSnackBar::sizeHint() const {
    // A text 200 pixels wide asks for 200 + 32 + 2 = 234, unless kMaxWidth is smaller.
    const int textWidth = QFontMetrics(snackFont()).horizontalAdvance(m_text);
    // A pixel of slack: the advance is rounded, the drawn text is not.
    return {std::min(kMaxWidth, textWidth + 2 * kPaddingX + 2), kHeight};
}

void KeltoSnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Inverted against the page, with the red accent of an error on its edge.
    painter.fillPath(shape, KeltoColors::ink());
    painter.setPen(QPen(QColor(0xE5, 0x48, 0x4D), 1.0));
    painter.drawPath(shape);
    painter.setPen(KeltoColors::paper());
    painter.setFont(snackFont());
    // The same padding as in sizeHint() comes off here: a bar of 234 leaves 202 for a text of 200.
    // A bar that was capped or narrowed shortens its text with an ellipsis.
    const QRect textRect = rect().adjusted(kPaddingX, 0, -kPaddingX, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(snackFont()).elidedText(m_text, Qt::ElideRight, textRect.width()));
}

KeltoOverlayRoute* KeltoSnackBar::show(KeltoRouteOverlay* overlay, const QString& text, qint64 durationMs) {
    // The page follows the overlay's size; the bar sits at its foot, centred.
    auto* page = new KeltoOverlayPage(overlay);
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* bar = new KeltoSnackBar(text, page);
    page->setPlacement([bar](const QSize& size) {
        // Taking off 32 leaves at least 16 on either side once centred. On a page 300 wide, a bar
        // that asks for 290 gets 268 and starts at x = 16.
        const QSize barSize = bar->sizeHint().boundedTo(QSize(size.width() - 32, kHeight));
        bar->setGeometry((size.width() - barSize.width()) / 2,
                         size.height() - KeltoSnackBar::kBottomMargin - barSize.height(), barSize.width(),
                         barSize.height());
    });
    auto* route = new KeltoOverlayRoute(page);
    route->passThrough = true;
    route->barrierDismissible = false;
    overlay->push(route);
    // The overlay or the route may be destroyed before the time is up, so the callback holds
    // guarded pointers and does nothing if either is gone.
    QPointer<KeltoRouteOverlay> guardOverlay(overlay);
    QPointer<KeltoOverlayRoute> guardRoute(route);
    // As a child of the route, this object and the timer in it are destroyed along with the route.
    auto* dismissal = new DismissAfter(route);
    dismissal->timer = Clock::current().singleShot(
        durationMs,
        [guardOverlay, guardRoute] {
            if (guardOverlay && guardRoute) guardOverlay->dismiss(guardRoute);
        },
        route);
    return route;
}

}  // namespace kelto
