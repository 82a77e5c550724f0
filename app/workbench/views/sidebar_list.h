#pragma once

// The sidebars' scrolling list: the row builder's rows at fixed heights per
// kind, with only the rows near the viewport realised as widgets. A keyed
// row keeps its widget while its key stays (hover, rename field, motion);
// rows that moved slide from their old place.

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

#include <functional>

#include "app/workbench/sidebar_rows.h"
#include "engine/clock.h"

namespace kelto {

class SidebarList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the widget of a row (parented to the viewport).
    using Factory = std::function<QWidget*(const SidebarRow& row, QWidget* parent)>;
    // Hands a kept widget its row again.
    using Update = std::function<void(QWidget* widget, const SidebarRow& row)>;
    // Whether a widget must stay realised off screen (an edit or motion in it).
    using Keep = std::function<bool(QWidget* widget)>;

    static constexpr int kRealiseMargin = 160;
    static constexpr int kMoveMs = 280;
    static constexpr int kPoolPerKind = 48;

    SidebarList(Factory factory, Update update, QWidget* parent = nullptr);

    void setKeep(Keep keep) { m_keep = std::move(keep); }
    // `offsets`: key → where the row was relative to its new place, in pixels.
    void setRows(QList<SidebarRow> rows, const QHash<QString, int>& offsets = {});
    const QList<SidebarRow>& rows() const { return m_rows; }
    static int heightOf(SidebarRowKind kind);
    int contentHeight() const { return m_total; }

    // The realised widget of `key`, or null.
    QWidget* rowWidget(const QString& key) const { return m_widgets.value(key); }
    QList<QWidget*> realised() const { return m_widgets.values(); }
    // Scrolls so that the row of `key` shows and realises it.
    QWidget* reveal(const QString& key);
    int rowTop(const QString& key) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    QSize sizeHint() const override { return QSize(240, 400); }

private:
    void relayout();
    // Hidden and kept for a later row of its kind (a few per kind), else deleted.
    void retire(QWidget* widget);
    void onTick(qint64 nowMicros);

    Factory m_factory;
    Update m_update;
    Keep m_keep;
    QList<SidebarRow> m_rows;
    QList<int> m_tops;
    QHash<QString, int> m_index;
    int m_total = 0;
    QHash<QString, QWidget*> m_widgets;
    QHash<int, QList<QWidget*>> m_pool;  // by row kind
    struct Slide {
        int from = 0;
        qint64 start = -1;  // monotonic micros of the first tick
    };
    QHash<QString, Slide> m_slides;
    Timer m_ticks;
};

}  // namespace kelto
