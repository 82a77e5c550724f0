/*
 * Lays out the dialog panel, shows it on the window's overlay and hands its result to a coroutine.
 * The panel computes its size from its title, body and wrapped actions, and a covering page
 * centres it and places it again when the overlay or a part changes size. A button's answer, a
 * dismissal and the route's end all meet in one shared outcome, where the first to settle wins.
 * The awaiting coroutine is then resumed from the event loop.
 */
#include "app/ui/views/kelto_dialog.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_block.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include "app/ui/views/kelto_box_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

#include <coroutine>
#include <memory>

namespace kelto {

namespace {

constexpr int kPadLeft = 20, kPadTop = 18, kPadRight = 20, kPadBottom = 16;
constexpr int kTitleGap = 10;
constexpr int kActionsGap = 20;
constexpr int kActionSpacing = 8, kActionRunSpacing = 8;
constexpr int kFadeMs = 150;
const KeltoTextStyle kTitleStyle{17, 600, 1.3};

QSize actionSize(QWidget* action, int width) {
    QSize hint = action->sizeHint().expandedTo(action->minimumSizeHint());
    // An action wider than the panel is cut to the width and asked for its height again, so a
    // wrapping label grows downwards.
    if (hint.width() > width) {
        hint.setWidth(std::max(0, width));
        if (action->hasHeightForWidth()) hint.setHeight(action->heightForWidth(hint.width()));
    }
    return hint;
}

// The actions wrapped into runs at `width`, each run at the end of the line;
// gives each action's rectangle and the total height.
QList<QRect> wrapActions(const QList<QWidget*>& actions, int width, int* height) {
    QList<QRect> rects;
    QList<QSize> sizes;
    for (QWidget* action : actions) sizes << actionSize(action, width);
    int y = 0;
    int i = 0;
    while (i < sizes.size()) {
        int j = i;
        int runWidth = 0;
        int runHeight = 0;
        while (j < sizes.size()) {
            // Example at width 200 with actions 90, 90 and 60 wide, each 32 high: 90 + 98 = 188
            // fits, another 68 does not, so the third starts a new run. The first run begins at x
            // = 12, the second at x = 140 and y = 40, and the total height is 72.
            const int extra = (j == i ? 0 : kActionSpacing) + sizes[j].width();
            // The first action of a run is taken whatever its width; otherwise an oversized one
            // would keep the loop from advancing.
            if (j > i && runWidth + extra > width) break;
            runWidth += extra;
            runHeight = std::max(runHeight, sizes[j].height());
            ++j;
        }
        int x = width - runWidth;
        for (int k = i; k < j; ++k) {
            rects << QRect(QPoint(x, y), sizes[k]);
            x += sizes[k].width() + kActionSpacing;
        }
        y += runHeight + (j < sizes.size() ? kActionRunSpacing : 0);
        i = j;
    }
    if (height) *height = y;
    return rects;
}

// A page that covers the overlay (which keeps it at its size) and keeps the
// dialog centred in it.
class DialogPage : public KeltoOverlayPage {
public:
    DialogPage(KeltoRouteOverlay* overlay, KeltoDialog* dialog) : m_dialog(dialog) {
        dialog->setParent(this);
        setGeometry(overlay->rect());
        // A hidden widget gets its resize event only when it is shown, so the first placement is
        // made here.
        place();
    }

protected:
    bool event(QEvent* event) override {
        // The dialog's updateGeometry posts this request to its parent, which is how a changed
        // title, body or action leads to a new panel size.
        if (event->type() == QEvent::LayoutRequest) place();
        return KeltoOverlayPage::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (!m_dialog) return;
        const QSize panel = m_dialog->sizeFor(size());
        m_dialog->setGeometry(QRect(QPoint((width() - panel.width()) / 2, (height() - panel.height()) / 2), panel));
    }

    QPointer<KeltoDialog> m_dialog;
};

// Where a shown dialog's result waits for its coroutine.
struct DialogOutcome {
    std::optional<bool> result;
    // Kept apart from the result because an empty result is itself a valid outcome, the dismissal.
    bool settled = false;
    std::coroutine_handle<> waiter;
};

// The awaiting code runs on a later turn of the event loop, never inside a
// button's click or the overlay's destruction that settled the dialog.
void resumeLater(const std::shared_ptr<DialogOutcome>& outcome) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome] {
            // Taking the handle out first means it can be resumed only once; it is empty if the
            // awaiter was destroyed while this call was queued.
            if (std::coroutine_handle<> waiter = std::exchange(outcome->waiter, {})) waiter.resume();
        },
        Qt::QueuedConnection);
}

void settle(const std::shared_ptr<DialogOutcome>& outcome, std::optional<bool> result) {
    // Later calls are expected: after a button's answer, the leaving transition and the route's
    // end settle again and must not overwrite it.
    if (outcome->settled) return;
    outcome->settled = true;
    outcome->result = result;
    // With no waiter yet there is nothing to resume: await_ready sees the settled flag and the
    // coroutine goes on without suspending.
    if (outcome->waiter) resumeLater(outcome);
}

struct OutcomeAwaiter {
    std::shared_ptr<DialogOutcome> outcome;

    bool await_ready() const noexcept { return outcome->settled; }
    void await_suspend(std::coroutine_handle<> waiter) { outcome->waiter = waiter; }
    std::optional<bool> await_resume() const { return outcome->result; }
    // If the coroutine's frame is destroyed while suspended, this clears the handle, so a later
    // settle cannot resume a dead frame.
    ~OutcomeAwaiter() {
        if (outcome) outcome->waiter = {};
    }
};

}  // namespace

KeltoDialog::KeltoDialog(const QString& title, QWidget* body, QList<QWidget*> actions, double maxWidth, bool scrollable,
                         QWidget* parent)
    : QWidget(parent), m_body(body), m_actions(std::move(actions)), m_maxWidth(maxWidth), m_scrollable(scrollable) {
    m_title = new KeltoTextBlock(
        title, kTitleStyle, [] { return KeltoColors::ink(); }, this);
    if (scrollable) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidgetResizable(true);
        m_scroll->setWidget(body);
        m_scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget turns this on for the body, so it has to be switched off
        // afterwards for the panel's paper to show through.
        body->setAutoFillBackground(false);
        m_bodySlot = m_scroll;
    } else {
        m_bodySlot = new QWidget(this);
        // The plain holder clips the body when the slot gets less height than the body needs.
        body->setParent(m_bodySlot);
    }
    for (QWidget* action : m_actions) action->setParent(this);
    applyBodyStyle();
}

QString KeltoDialog::title() const { return m_title->text(); }

void KeltoDialog::applyBodyStyle() {
    // The body's default text style; a body that sets its own keeps it.
    m_bodySlot->setFont(KeltoFonts::text(13, 400));
    QPalette palette = m_bodySlot->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, KeltoColors::inkMuted());
    m_bodySlot->setPalette(palette);
}

void KeltoDialog::done(bool result) {
    // A second press, or the other button pressed while the dialog fades out, emits nothing.
    if (m_done) return;
    m_done = true;
    emit chosen(result);
}

KeltoDialog* KeltoDialog::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<KeltoDialog*>(w)) return dialog;
    }
    return nullptr;
}

int KeltoDialog::naturalWidth() const {
    int inner = int(std::ceil(m_title->textLayout().naturalWidth()));
    inner = std::max(inner, m_body->sizeHint().expandedTo(m_body->minimumSize()).width());
    int actions = 0;
    // Counts the actions as one unwrapped run: widths 80 and 100 give 188 with the spacing. They
    // wrap only if the final width turns out smaller.
    for (QWidget* action : m_actions) actions += (actions ? kActionSpacing : 0) + action->sizeHint().width();
    return kPadLeft + std::max(inner, actions) + kPadRight;
}

int KeltoDialog::bodyHeightFor(int innerWidth) const {
    if (m_body->hasHeightForWidth()) return m_body->heightForWidth(innerWidth);
    return m_body->sizeHint().expandedTo(m_body->minimumSize()).height();
}

KeltoDialog::Parts KeltoDialog::heightsFor(int innerWidth) const {
    Parts parts;
    parts.title = m_title->heightForWidth(innerWidth);
    parts.body = std::max(0, bodyHeightFor(innerWidth));
    if (!m_actions.isEmpty()) wrapActions(m_actions, innerWidth, &parts.actions);
    return parts;
}

int KeltoDialog::heightForWidth(int width) const {
    const Parts parts = heightsFor(std::max(0, width - kPadLeft - kPadRight));
    // Example: title 22, body 60 and actions 32 high give 126 without the actions, and 178 with
    // them and their gap.
    int h = kPadTop + parts.title + kTitleGap + parts.body + kPadBottom;
    if (!m_actions.isEmpty()) h += kActionsGap + parts.actions;
    return h;
}

QSize KeltoDialog::sizeFor(QSize overlay) const {
    const int availableWidth = std::max(0, overlay.width() - 2 * kInset);
    const int availableHeight = std::max(0, overlay.height() - 2 * kInset);
    // The framework dialog's 280 minimum wins over a smaller maxWidth.
    const int preferred = int(std::min<double>(naturalWidth(), m_maxWidth));
    // The lower bound shrinks with the window because std::clamp needs it no larger than the upper
    // one: an overlay 300 wide leaves 260, and both bounds become 260. With room to spare, a
    // maxWidth of 200 still gives 280.
    const int w = std::clamp(preferred, std::min(kMinWidth, availableWidth), availableWidth);
    return {w, std::min(availableHeight, heightForWidth(w))};
}

QSize KeltoDialog::sizeHint() const {
    const int w = std::max(kMinWidth, int(std::min<double>(naturalWidth(), m_maxWidth)));
    return {w, heightForWidth(w)};
}

void KeltoDialog::resizeEvent(QResizeEvent*) { layoutParts(); }

void KeltoDialog::layoutParts() {
    const int inner = std::max(0, width() - kPadLeft - kPadRight);
    const Parts parts = heightsFor(inner);
    int y = kPadTop;
    m_title->setGeometry(kPadLeft, y, inner, parts.title);
    y += parts.title + kTitleGap;
    const int below = kPadBottom + (m_actions.isEmpty() ? 0 : kActionsGap + parts.actions);
    // The body's slot is flexible: it gives up height before anything else.
    const int bodyHeight = std::clamp(height() - below - y, 0, parts.body);
    m_bodySlot->setGeometry(kPadLeft, y, inner, bodyHeight);
    // The scroll area sizes its own body; without one the body keeps its full height inside the
    // shorter slot.
    if (!m_scroll) m_body->setGeometry(0, 0, inner, parts.body);
    y += bodyHeight;
    if (m_actions.isEmpty()) return;
    y += kActionsGap;
    const QList<QRect> rects = wrapActions(m_actions, inner, nullptr);
    for (int i = 0; i < m_actions.size(); ++i) m_actions[i]->setGeometry(rects[i].translated(kPadLeft, y));
}

bool KeltoDialog::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) {
        applyBodyStyle();
        update();
    } else if (event->type() == QEvent::LayoutRequest) {
        // A part changed its size: the page places the panel again.
        updateGeometry();
        // The new placement may leave the panel's size unchanged, and then no resize event comes
        // to lay out the parts.
        layoutParts();
    }
    return QWidget::event(event);
}

void KeltoDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = KeltoRadii::panelRadius;
    KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(rect(), r, KeltoColors::paperSoft(),
                                                            colormath::withAlpha(KeltoColors::inkFaint(), 0.16)));
}

// Presses on the panel are its own, never the barrier's.
void KeltoDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

QCoro::Task<std::optional<bool>> showKeltoDialog(QWidget* context, KeltoDialog* dialog) {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(context);
    if (!overlay) {
        // The dialog was handed over to this function, and without an overlay no page becomes its
        // parent.
        delete dialog;
        co_return std::nullopt;
    }
    // Held by each callback below and by the awaiter, so it outlives the page and the route,
    // whichever goes first.
    auto outcome = std::make_shared<DialogOutcome>();
    auto* page = new DialogPage(overlay, dialog);
    auto* route = new KeltoOverlayRoute(page);
    route->forwardMs = kFadeMs;
    route->reverseMs = kFadeMs;
    route->barrierColor = colormath::withAlpha(Qt::black, 0.54);
    route->barrierLabel = QStringLiteral("Dismiss");
    // The page's own effect fades (Qt cannot paint an effect inside another).
    route->transition = [outcome](QWidget*, KeltoMotionEffect* effect, double value, bool leaving) {
        // Leaving without a choice (barrier, Escape) is a dismissal.
        if (leaving) settle(outcome, std::nullopt);
        effect->setOpacity(motion::kEaseOut.transform(qBound(0.0, value, 1.0)));
    };
    QPointer<KeltoOverlayRoute> guard(route);
    QObject::connect(dialog, &KeltoDialog::chosen, page, [outcome, page, guard](bool result) {
        // Once dismissed, a late press on an action is no answer.
        if (!guard || guard->isLeaving()) return;
        // Settled before closing, because closing starts the leaving transition, which would
        // otherwise record a dismissal first.
        settle(outcome, result);
        closePopover(page);
    });
    // These two catch a route that ends without a choice or a leaving transition, such as one
    // destroyed with its overlay; the coroutine would otherwise wait forever.
    QObject::connect(route, &KeltoOverlayRoute::finished, [outcome] { settle(outcome, std::nullopt); });
    QObject::connect(route, &QObject::destroyed, [outcome] { settle(outcome, std::nullopt); });
    overlay->push(route);

    OutcomeAwaiter awaiter{outcome};
    std::optional<bool> result = co_await awaiter;
    co_return result;
}

}  // namespace kelto
