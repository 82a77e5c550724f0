/*
 * Lays out a virtual scrolling list and answers screen readers for it. The row source supplies
 * keys, widgets, texts and height estimates; measured heights replace the estimates, and their
 * running sum gives each row's content top. Changes to rows, padding or column rebuild those tops
 * and ask for one layout on the next frame, while scrolling and resizing lay out at once. A layout
 * builds and measures the rows around the viewport, corrects the offset, drops the other widgets
 * and places the rest. Widgets, heights and accessible children are all found by row key, so keys
 * must be unique and stay with their row.
 */
#include "app/conversation/views/chat_list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr double kWheelStep = 60;  // px per notch

// One row as a screen reader sees it, built or not: its text, and the
// controls of its widget while built.
class RowAccessible final : public QAccessibleInterface {
public:
    // Holds the key instead of an index, because inserted rows shift indexes. Each query looks the
    // row up again, and once the key is gone isValid() turns false.
    RowAccessible(ChatListView* list, QString key) : m_list(list), m_key(std::move(key)) {}
    bool isValid() const override { return m_list && row() >= 0; }
    // No QObject stands behind a row, since its widget may not be built. Such an interface has to
    // be registered with QAccessible by hand, which ListAccessible::child() does.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int index) const override {
        QAccessibleInterface* w = widgetInterface();
        return w ? w->child(index) : nullptr;
    }
    int childCount() const override {
        QAccessibleInterface* w = widgetInterface();
        return w ? w->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QAccessibleInterface* w = widgetInterface();
        return w ? w->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !m_list) return {};
        const int r = row();
        return r >= 0 ? m_list->source()->rowText(r) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Screen coordinates, as accessibility clients expect. A row without a visible widget gives an
    // empty rectangle, so childAt() cannot hit it.
    QRect rect() const override {
        QWidget* w = built();
        if (!w || !w->isVisible()) return {};
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    // Rows outside the built window stay in the tree and are reported as invisible and offscreen,
    // so a reader can still read their text.
    QAccessible::State state() const override {
        QAccessible::State s;
        QWidget* w = built();
        s.invisible = !w || !w->isVisible();
        s.offscreen = s.invisible;
        s.readOnly = true;
        return s;
    }
    const QString& key() const { return m_key; }

private:
    int row() const {
        if (!m_list) return -1;
        ChatListRowSource* source = m_list->source();
        for (int i = 0, n = source->rowCount(); i < n; ++i)
            if (source->rowKey(i) == m_key) return i;
        return -1;
    }
    QWidget* built() const {
        const int r = row();
        return r >= 0 ? m_list->rowWidget(r) : nullptr;
    }
    QAccessibleInterface* widgetInterface() const {
        QWidget* w = built();
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }

    QPointer<ChatListView> m_list;
    QString m_key;
};

// Exposes the rows that have text as children of the list. Interfaces are created on first request
// and then reused by key, so a client sees the same object for a row across insertions.
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(ChatListView* list) : QAccessibleWidget(list, QAccessible::List) {}
    // The registered row interfaces have no QObject whose destruction would remove them, so they
    // are deleted here.
    ~ListAccessible() override {
        for (QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(rows().size()); }
    // The index counts only rows with text. With texts "a", "" and "b", rows() gives {0, 2}, so
    // child 1 is source row 2.
    QAccessibleInterface* child(int index) const override {
        const std::vector<int> r = rows();
        if (index < 0 || index >= int(r.size())) return nullptr;
        const QString key = list()->source()->rowKey(r[size_t(index)]);
        auto it = m_rows.constFind(key);
        if (it != m_rows.constEnd()) return QAccessible::accessibleInterface(*it);
        auto* row = new RowAccessible(list(), key);
        m_rows.insert(key, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    // Matched by key and counted in the same filtered order as child(), so the two stay inverse to
    // each other.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        if (!row) return -1;
        const std::vector<int> r = rows();
        for (size_t i = 0; i < r.size(); ++i)
            if (list()->source()->rowKey(r[i]) == row->key()) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0, n = childCount(); i < n; ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }

private:
    ChatListView* list() const { return static_cast<ChatListView*>(widget()); }
    std::vector<int> rows() const {
        std::vector<int> out;
        ChatListRowSource* source = list()->source();
        for (int i = 0, n = source->rowCount(); i < n; ++i)
            if (!source->rowText(i).isEmpty()) out.push_back(i);
        return out;
    }
    mutable QHash<QString, QAccessible::Id> m_rows;
};

// Qt offers every registered factory the class names of an object, and null means "not mine". The
// class name and widget check must come before the static_cast.
QAccessibleInterface* listAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelto::ChatListView") && object && object->isWidgetType())
        return new ListAccessible(static_cast<ChatListView*>(object));
    return nullptr;
}

}  // namespace

// The source must be ready to answer before the list is constructed, as rowsChanged() at the end
// already reads its count, keys and height estimates.
ChatListView::ChatListView(ChatListRowSource* source, Clock& clock, QWidget* parent)
    : QAbstractScrollArea(parent), m_source(source), m_clock(clock) {
    // The static initialiser runs once per process, so several lists don't install the factory
    // repeatedly.
    static const bool installed = [] {
        QAccessible::installFactory(listAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("conversation"));
    rowsChanged();
}

ChatListView::~ChatListView() = default;

// Reconciles the kept widgets with the source in two steps: widgets whose key vanished are
// dropped, then the survivors are updated under their new indexes. No row is built here; that is
// left to the next layout.
void ChatListView::rowsChanged() {
    const int n = m_source->rowCount();
    std::vector<QString> keys;
    keys.reserve(size_t(n));
    QSet<QString> present;
    for (int i = 0; i < n; ++i) {
        keys.push_back(m_source->rowKey(i));
        present.insert(keys.back());
    }
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (!present.contains(it.key()) || !*it) {
            if (*it) (*it)->deleteLater();
            // deleteLater() leaves the widget alive until the event loop runs, so it is hidden to
            // keep it from showing at its old place.
            if (*it) (*it)->hide();
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    m_keys = std::move(keys);
    for (int i = 0; i < n; ++i) {
        auto it = m_built.find(m_keys[size_t(i)]);
        // When updateRow() returns false the widget is dropped, and layOut() builds a new one if
        // the row is still near the viewport.
        if (it == m_built.end() || !*it || m_source->updateRow(i, *it)) continue;
        (*it)->hide();
        (*it)->deleteLater();
        m_built.erase(it);
    }
    rebuildOffsets();
    scheduleLayout();
}

void ChatListView::setPadding(double top, double bottom) {
    if (top == m_top && bottom == m_bottom) return;
    m_top = top;
    m_bottom = bottom;
    rebuildOffsets();
    scheduleLayout();
}

void ChatListView::setColumn(double sidePadding, double width) {
    if (sidePadding == m_side && width == m_columnWidth) return;
    m_side = sidePadding;
    m_columnWidth = width;
    rebuildOffsets();
    scheduleLayout();
}

double ChatListView::viewportHeight() const { return viewport()->height(); }

// The last entry of m_tops is the end of the rows and already includes the top padding. With an
// end at 964, bottom padding 16 and a viewport of 600, the extent is 380; content shorter than the
// viewport gives 0.
double ChatListView::maxScrollExtent() const {
    const double content = m_tops.empty() ? 0 : m_tops.back() + m_bottom;
    return std::max(0.0, content - viewportHeight());
}

// A measured height counts only for the exact column width it was taken at. After a width change
// the row falls back to the estimate until a layout measures it again.
double ChatListView::heightOf(int row) const {
    const QString& key = m_keys[size_t(row)];
    auto it = m_heights.constFind(key);
    if (it != m_heights.constEnd() && it->width == m_columnWidth) return it->height;
    return m_source->estimateHeight(row, m_columnWidth);
}

// Writes one entry more than there are rows. Top padding 14 and heights 100 and 50 give 14, 114,
// 164. Call it after any change to keys, padding, width or heights, since every position is read
// from m_tops.
void ChatListView::rebuildOffsets() {
    const size_t n = m_keys.size();
    m_tops.assign(n + 1, 0);
    double y = m_top;
    for (size_t i = 0; i < n; ++i) {
        m_tops[i] = y;
        y += heightOf(int(i));
    }
    m_tops[n] = y;
}

// Floors the width just as placeRows() does, so text wraps the same when measured and when shown.
// Qt uses -1 for "no height", hence the floor at 0.
double ChatListView::measureWidget(QWidget* widget) const {
    const int width = int(std::floor(m_columnWidth));
    if (widget->hasHeightForWidth()) return std::max(0, widget->heightForWidth(width));
    return std::max(0, widget->sizeHint().height());
}

// Requests made before the next frame collapse into one layout.
void ChatListView::scheduleLayout() {
    if (m_frame.isActive()) return;
    m_frame = m_clock.frameTicks(
        [this](qint64) {
            // Cancelled before laying out, which makes the tick one-shot and lets a request raised
            // during the layout book another frame.
            m_frame.cancel();
            layOut();
        },
        this);
}

void ChatListView::layOutNow() {
    m_frame.cancel();
    layOut();
}

void ChatListView::layOut() {
    ++m_passes;
    const double oldMax = maxScrollExtent();
    const double vh = viewportHeight();
    const int n = int(m_keys.size());
    // Collects across all rounds, so a row measured in an early round is kept even if the window
    // then moves off it.
    QSet<QString> wanted;
    bool rowsChanged = false;
    // Measuring can change heights above the viewport, which moves the
    // window; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        // Half a viewport of margin on each side. At offset 1000 with a viewport of 600 the window
        // runs from 700 to 1900.
        const double from = m_pixels - vh * 0.5, to = m_pixels + vh * 1.5;
        // Finds the first row starting beyond the window's upper edge; the row before it may reach
        // into the window, so the loop starts there. The end entry of m_tops is left out of the
        // search.
        auto first = std::upper_bound(m_tops.begin(), m_tops.begin() + n, from);
        int start = std::max(0, int(first - m_tops.begin()) - 1);
        double shift = 0;
        for (int i = start; i < n && m_tops[size_t(i)] < to; ++i) {
            const QString& key = m_keys[size_t(i)];
            wanted.insert(key);
            QWidget* w = m_built.value(key);
            if (!w) {
                w = m_source->buildRow(i);
                m_built.insert(key, w);
                ++m_rowsBuilt;
                rowsChanged = true;
                w->setParent(viewport());
                // A row that lays itself out again may have changed height.
                w->installEventFilter(this);
                w->show();
            }
            const double measured = measureWidget(w);
            // Must be read before m_heights is written, since heightOf() would then return the new
            // value and no change would be seen.
            const double old = heightOf(i);
            m_heights[key] = {m_columnWidth, measured};
            if (std::abs(measured - old) > 0.01) {
                changed = true;
                // A row wholly above the top moves the offset with it.
                if (m_tops[size_t(i)] + old <= m_pixels + 0.01) shift += measured - old;
            }
        }
        if (!changed) break;
        // The tops stayed at their old values during the round, so the comparisons above used one
        // consistent layout. If a row above the viewport was estimated at 80 and measures 120, the
        // offset grows by 40 along with everything below that row.
        rebuildOffsets();
        if (shift != 0) m_pixels += shift;
        m_pixels = std::clamp(m_pixels, 0.0, maxScrollExtent());
    }
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (!wanted.contains(it.key())) {
            if (*it) {
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_built.erase(it);
            rowsChanged = true;
        } else {
            ++it;
        }
    }
    m_pixels = std::clamp(m_pixels, 0.0, maxScrollExtent());
    // A layout in a viewport of zero height doesn't count as having content dimensions.
    m_laidOut = vh > 0;
    // A pass that moved, built and dropped nothing has nothing to repaint:
    // a resize lays out at once and again on the next frame.
    if (placeRows() || rowsChanged) viewport()->update();
    if (std::abs(oldMax - maxScrollExtent()) > 0.01) emit metricsChanged();
}

// Turns content positions into viewport positions for the built rows. A geometry that already
// matches is left alone, so the result tells layOut() whether a repaint is needed.
bool ChatListView::placeRows() {
    bool moved = false;
    for (int i = 0, n = int(m_keys.size()); i < n; ++i) {
        auto it = m_built.constFind(m_keys[size_t(i)]);
        if (it == m_built.constEnd() || !*it) continue;
        const QRect box(int(std::round(m_side)), int(std::round(m_tops[size_t(i)] - m_pixels)),
                        int(std::floor(m_columnWidth)), int(std::round(heightOf(i))));
        if ((*it)->geometry() == box) continue;
        (*it)->setGeometry(box);
        moved = true;
    }
    return moved;
}

// Returns the part of the request that could not be applied. Asking for 1250 with a maximum of
// 1200 moves to 1200 and returns 50. Listeners are told after the layout, when the rows are in
// place.
double ChatListView::setPixels(double pixels) {
    const double clamped = std::clamp(pixels, 0.0, maxScrollExtent());
    const double delta = clamped - m_pixels;
    if (std::abs(delta) > 1e-9) {
        m_pixels = clamped;
        layOut();
        emit scrolled({ChatListScrollEvent::Kind::update, delta, false});
    }
    return pixels - clamped;
}

// The controller enters user activity before the offset changes. Start, update and end are sent
// even at the limit, with a delta of 0, so listeners still learn that the user tried to scroll.
void ChatListView::userScroll(double delta) {
    if (m_controller) m_controller->beginActivity(ScrollActivityKind::user);
    emit scrolled({ChatListScrollEvent::Kind::start, 0, true});
    const double clamped = std::clamp(m_pixels + delta, 0.0, maxScrollExtent());
    const double moved = clamped - m_pixels;
    if (std::abs(moved) > 1e-9) {
        m_pixels = clamped;
        layOut();
    }
    emit scrolled({ChatListScrollEvent::Kind::update, moved, true});
    emit scrolled({ChatListScrollEvent::Kind::end, moved, true});
}

void ChatListView::wheelEvent(QWheelEvent* event) {
    emit pointerScroll();
    const QPoint pixelDelta = event->pixelDelta();
    // Touchpads and the like give pixels, which are used as they are. Otherwise one notch is 120
    // units: an angle of -120 gives +60 px, towards the end.
    const double delta = !pixelDelta.isNull() ? -pixelDelta.y() : -event->angleDelta().y() / 120.0 * kWheelStep;
    if (delta != 0) userScroll(delta);
    event->accept();
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
    // A page keeps 40 px of the old view visible, and never moves less than 40: a viewport of 600
    // scrolls 560.
    const double page = std::max(40.0, viewportHeight() - 40);
    switch (event->key()) {
        case Qt::Key_PageDown: userScroll(page); break;
        case Qt::Key_PageUp: userScroll(-page); break;
        case Qt::Key_Down: userScroll(kWheelStep); break;
        case Qt::Key_Up: userScroll(-kWheelStep); break;
        case Qt::Key_Home: userScroll(-m_pixels); break;
        case Qt::Key_End: userScroll(maxScrollExtent() - m_pixels); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

// A row that calls updateGeometry() posts LayoutRequest to its parent, the viewport, and that
// arrives here.
bool ChatListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        scheduleLayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Catches the LayoutRequest sent to a row itself when something inside it changes size.
bool ChatListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) scheduleLayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Left empty because rows are placed from m_pixels, not by the scroll bars.
void ChatListView::scrollContentsBy(int, int) {}

// Lays out at once so the rows match the new viewport in the same paint. The extent depends on the
// viewport height, so the signal is sent regardless of what the layout found.
void ChatListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layOut();
    emit metricsChanged();
}

QWidget* ChatListView::rowWidget(int row) const {
    if (row < 0 || row >= int(m_keys.size())) return nullptr;
    auto it = m_built.constFind(m_keys[size_t(row)]);
    return it == m_built.constEnd() ? nullptr : it->data();
}

std::optional<double> ChatListView::rowTop(int row) const {
    if (row < 0 || row >= int(m_keys.size())) return std::nullopt;
    return m_tops[size_t(row)];
}

double ChatListView::rowHeight(int row) const { return heightOf(row); }

std::vector<int> ChatListView::builtRows() const {
    std::vector<int> out;
    for (int i = 0, n = int(m_keys.size()); i < n; ++i)
        if (rowWidget(i)) out.push_back(i);
    return out;
}

}  // namespace kelto
