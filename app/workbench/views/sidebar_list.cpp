/*
 * Lays out rows of known heights in a scroll area and gives widgets only to those near the
 * viewport. setRows() computes tops and the key index, then relayout() takes widgets from a pool
 * or the factory, places them and retires those that left the window. Scrolling, resizing and
 * slide ticks all end in relayout(), so m_rows, m_tops and m_index must agree before it can run.
 * Row keys must be unique, as widgets, slides and the index are held by key.
 */
#include "app/workbench/views/sidebar_list.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

#include "app/ui/motion_curves.h"
#include "app/ui/desktop_appearance.h"

namespace kelto {

namespace {

constexpr motion::CubicCurve kEaseOutQuart{0.165, 0.84, 0.44, 1.0};

}  // namespace

SidebarList::SidebarList(Factory factory, Update update, QWidget* parent)
    : QAbstractScrollArea(parent), m_factory(std::move(factory)), m_update(std::move(update)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel and the keys scroll; no bar takes room from the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(36);
}

int SidebarList::heightOf(SidebarRowKind kind) {
    switch (kind) {
        case SidebarRowKind::project: return 36;
        case SidebarRowKind::groupHeader: return 34;
        case SidebarRowKind::showMore:
        case SidebarRowKind::emptyGroup: return 32;
        case SidebarRowKind::sectionLabel: return 30;
        case SidebarRowKind::noMatch: return 56;
    }
    return 32;
}

void SidebarList::setRows(QList<SidebarRow> rows, const QHash<QString, int>& offsets) {
    m_rows = std::move(rows);
    m_tops.resize(m_rows.size());
    m_index.clear();
    m_index.reserve(m_rows.size());
    // A group header and two projects get the tops 4, 38 and 74; with 4 px below, the total is
    // 114.
    int y = 4;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        m_index.insert(m_rows[i].key, i);
        y += heightOf(m_rows[i].kind);
    }
    m_total = y + 4;
    // Widgets whose key left the list go.
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        const auto at = m_index.constFind(it.key());
        // A key whose row changed kind cannot keep its widget, since the widget was made for the
        // old kind; relayout() gets it another.
        if (at == m_index.cend() || m_rows[*at].kind != SidebarRowKind(it.value()->property("rowKind").toInt())) {
            retire(it.value());
            it = m_widgets.erase(it);
        } else {
            m_update(it.value(), m_rows[*at]);
            ++it;
        }
    }
    const bool animate = !desktopappearance::reduceMotion();
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        if (it.value() != 0 && animate) m_slides.insert(it.key(), Slide{it.value(), -1});
    if (!m_slides.isEmpty() && !m_ticks.isActive())
        m_ticks = Clock::current().frameTicks([this](qint64 now) { onTick(now); }, this);
    verticalScrollBar()->setPageStep(viewport()->height());
    // A shorter list can clamp the scroll value, which calls scrollContentsBy() and so relayout();
    // the row data is complete by now. The explicit call below covers an unchanged value.
    verticalScrollBar()->setRange(0, std::max(0, m_total - viewport()->height()));
    relayout();
}

int SidebarList::rowTop(const QString& key) const {
    const auto at = m_index.constFind(key);
    return at == m_index.cend() ? -1 : m_tops[*at];
}

// Scrolls no further than needed: with value 100 and a viewport of 400, a 36 px row at top 480
// ends at 516, so the value becomes 116. An unknown key gives null.
QWidget* SidebarList::reveal(const QString& key) {
    const int top = rowTop(key);
    if (top < 0) return nullptr;
    const int h = heightOf(m_rows[m_index.value(key)].kind);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + h > bar->value() + viewport()->height())
        bar->setValue(top + h - viewport()->height());
    relayout();
    return rowWidget(key);
}

void SidebarList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, m_total - viewport()->height()));
    relayout();
}

void SidebarList::scrollContentsBy(int, int) { relayout(); }

bool SidebarList::viewportEvent(QEvent* event) {
    // The rows paint themselves; the viewport has nothing of its own.
    if (event->type() == QEvent::Paint) return true;
    return QAbstractScrollArea::viewportEvent(event);
}

void SidebarList::relayout() {
    if (m_rows.isEmpty() && m_widgets.isEmpty()) return;
    const int scroll = verticalScrollBar()->value();
    const int top = scroll - kRealiseMargin;
    const int bottom = scroll + viewport()->height() + kRealiseMargin;
    const int width = viewport()->width();
    // The first row that reaches the window.
    const auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), top);
    // Steps back to the last row starting at or above the window's top, as it may still reach in.
    // For 240 and tops 220 and 256 it starts at 220.
    int i = std::max<int>(0, int(first - m_tops.cbegin()) - 1);
    QSet<QString> inWindow;
    for (; i < m_rows.size() && m_tops[i] < bottom; ++i) {
        const SidebarRow& row = m_rows[i];
        const int h = heightOf(row.kind);
        if (m_tops[i] + h < top) continue;
        inWindow.insert(row.key);
        QWidget*& w = m_widgets[row.key];
        if (!w) {
            // Pools are split by kind, so a reused widget fits the row; m_update below replaces
            // its old content.
            QList<QWidget*>& pool = m_pool[int(row.kind)];
            if (!pool.isEmpty()) {
                w = pool.takeLast();
            } else {
                w = m_factory(row, viewport());
                w->setProperty("rowKind", int(row.kind));
            }
            w->setObjectName(row.key);
            m_update(w, row);
        }
        int y = m_tops[i] - scroll;
        const auto slide = m_slides.constFind(row.key);
        // A started slide shrinks its offset to 0 over kMoveMs; one from 36 begins 36 px below its
        // place. Before the first tick the full offset applies, so the row does not jump.
        if (slide != m_slides.cend() && slide->start >= 0) {
            const double t =
                std::clamp(double(Clock::current().monotonicMicros() - slide->start) / (kMoveMs * 1000.0), 0.0, 1.0);
            y += int(std::lround(slide->from * (1 - kEaseOutQuart.transform(t))));
        } else if (slide != m_slides.cend()) {
            y += slide->from;
        }
        w->setGeometry(0, y, width, h);
        if (!w->isVisible()) w->show();
    }
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        if (inWindow.contains(it.key())) {
            ++it;
            continue;
        }
        // A kept widget still follows the scroll, so it is in place when its row returns.
        if (m_keep && m_keep(it.value())) {
            const int row = m_index.value(it.key(), -1);
            if (row >= 0) it.value()->setGeometry(0, m_tops[row] - scroll, width, heightOf(m_rows[row].kind));
            ++it;
            continue;
        }
        retire(it.value());
        it = m_widgets.erase(it);
    }
}

// A row may be the one whose tap led here: it is hidden, not deleted, and
// deleted only once its event is over.
void SidebarList::retire(QWidget* widget) {
    widget->hide();
    // Clears the row's key, so that a search by object name does not find the pooled widget.
    widget->setObjectName(QString());
    QList<QWidget*>& pool = m_pool[widget->property("rowKind").toInt()];
    if (pool.size() < kPoolPerKind) {
        pool << widget;
        return;
    }
    widget->setParent(nullptr);
    widget->deleteLater();
}

void SidebarList::onTick(qint64 now) {
    for (auto it = m_slides.begin(); it != m_slides.end();) {
        // Time counts from the first tick, not from setRows(), so a slow rebuild does not eat into
        // the slide.
        if (it->start < 0) it->start = now;
        if (now - it->start >= qint64{kMoveMs} * 1000)
            it = m_slides.erase(it);
        else
            ++it;
    }
    // Runs after finished slides are erased, so the last frame puts those rows exactly in place
    // before the ticks stop.
    relayout();
    if (m_slides.isEmpty()) m_ticks.cancel();
}

}  // namespace kelto
