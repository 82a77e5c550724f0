/*
 * Hosts the navigation buttons, a title and trailing widgets supplied by the caller, and replaces
 * them as the inputs change. setInputs() adopts the new widgets, schedules dropped ones for
 * deletion, updates the buttons and then calls place(), which also runs on each resize. The bar
 * paints only the divider; the rest is child widgets.
 */
#include "app/workbench/views/workbench_title_bar.h"

#include <QPainter>

#include "app/accounts/views/kelto_window_drag_area.h"
#include "app/ui/kelto_colors.h"
#include "app/workbench/views/workbench_bar_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

using wbtext::pick;

constexpr int kGap = 6;
constexpr int kTitleGap = 14;
constexpr int kEnd = 12;

}  // namespace

WorkbenchTitleBar::WorkbenchTitleBar(WorkbenchTitleBarInputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workbench-title-bar"));
    setFixedHeight(kHeight);
    // The buttons start without a name or an action. They must exist before setInputs(), which
    // fills them in and positions them.
    m_back = new WorkbenchBarButton(wbglyph::kArrowLeft, QString(), nullptr, false, this);
    m_back->setObjectName(QStringLiteral("titlebar-back"));
    m_forward = new WorkbenchBarButton(wbglyph::kArrowRight, QString(), nullptr, false, this);
    m_forward->setObjectName(QStringLiteral("titlebar-forward"));
    m_sidebar = new WorkbenchBarButton(wbglyph::kPanelLeft, QString(), nullptr, false, this);
    m_sidebar->setObjectName(QStringLiteral("titlebar-sidebar-toggle"));
    setInputs(std::move(inputs));
}

void WorkbenchTitleBar::setInputs(WorkbenchTitleBarInputs inputs) {
    // The old widgets are noted before the inputs are overwritten, since finding the dropped ones
    // needs both sets.
    QPointer<QWidget> oldTitle = m_in.title;
    const QList<QPointer<QWidget>> oldTrailing = m_in.trailing;
    m_in = std::move(inputs);
    if (m_in.messenger && !m_drag) {
        m_drag = new KeltoWindowDragArea(KeltoWindowControls(m_in.messenger), this);
        // The drag area is created at most once and goes to the bottom, so that the buttons above
        // it still get their clicks.
        m_drag->lower();
    }
    // A widget passed in again is kept. Deletion waits for the event loop, so a dropped widget
    // whose own signal led here can finish its handler.
    if (oldTitle && oldTitle != m_in.title) oldTitle->deleteLater();
    for (const QPointer<QWidget>& w : oldTrailing)
        if (w && !m_in.trailing.contains(w)) w->deleteLater();
    if (m_in.title) {
        m_in.title->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        m_in.title->show();
    }
    for (const QPointer<QWidget>& w : m_in.trailing) {
        if (!w) continue;
        w->setParent(this);
        w->show();
    }
    // A null action disables the button, so both the flag and a callback are needed to go back.
    m_back->set(wbglyph::kArrowLeft, pick("后退", "Back"), m_in.canGoBack ? m_in.back : nullptr, false);
    m_forward->set(wbglyph::kArrowRight, pick("前进", "Forward"), m_in.canGoForward ? m_in.forward : nullptr, false);
    m_sidebar->set(wbglyph::kPanelLeft,
                   m_in.sidebarOpen ? pick("收起侧栏", "Hide sidebar") : pick("展开侧栏", "Show sidebar"),
                   m_in.sidebarToggle, false);
    place();
    update();
}

QRect WorkbenchTitleBar::dividerRect() const {
    if (!m_in.dividerShown) return {};
    return QRect(int(m_in.leadingWidth), (kHeight - 20) / 2, 1, 20);
}

void WorkbenchTitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void WorkbenchTitleBar::place() {
    if (m_drag) m_drag->setGeometry(rect());
    // The buttons sit at y = 8 and at x = 90, 124 and 158. The last ends at 186, within the
    // default leading width of 198.
    const int y = (kHeight - WorkbenchBarButton::kSide) / 2;
    int x = kWindowButtons;
    for (WorkbenchBarButton* b : {m_back, m_forward, m_sidebar}) {
        b->move(x, y);
        x += WorkbenchBarButton::kSide + kGap;
    }
    int right = width() - kEnd;
    // Goes from the last widget to the first, so the list's order reads left to right. In a bar
    // 800 wide, a last widget of 28 lands at 760 and the next one must end by 754.
    for (int i = int(m_in.trailing.size()) - 1; i >= 0; --i) {
        QWidget* w = m_in.trailing[i];
        if (!w) continue;
        const QSize s = w->sizeHint();
        right -= s.width();
        w->setGeometry(right, (kHeight - s.height()) / 2, s.width(), s.height());
        right -= kGap;
    }
    const int titleX = int(m_in.leadingWidth) + (m_in.dividerShown ? 1 : 0) + kTitleGap;
    if (m_in.title) {
        const int h = m_in.title->sizeHint().height();
        // The title gets the space between the leading part and the trailing widgets. With the
        // default leading width and no divider it starts at 212, so a right limit of 754 gives it
        // 542. In a crowded bar its width stops at zero.
        m_in.title->setGeometry(titleX, (kHeight - h) / 2, std::max(0, right - titleX), h);
    }
}

void WorkbenchTitleBar::paintEvent(QPaintEvent*) {
    if (!m_in.dividerShown) return;
    QPainter p(this);
    p.fillRect(dividerRect(), wbpaint::alpha(KeltoColors::ink(), 0.12));
}

}  // namespace kelto
