#pragma once

// The conversation's virtualised list: only the rows near the viewport are
// built, the others count with their last measured height (per key and
// width) or an estimate. A row that gets its real height above the viewport
// moves the offset by the difference, so what is on screen stays put. Rows
// are kept by key, so they survive insertions. Layout and repaint happen on
// the clock's frame ticks. The list tells its owner every scroll it starts,
// continues and ends (with whether the user drove it) and every change of
// its extent; it is the ChatScrollPosition of the conversation's
// ChatScrollController. Each row is an accessible child reading its text.

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "app/ui/chat_scroll_controller.h"
#include "engine/clock.h"

namespace kelto {

// What the list shows, row by row; the owner builds the widgets.
class ChatListRowSource {
public:
    virtual ~ChatListRowSource() = default;
    virtual int rowCount() const = 0;
    virtual QString rowKey(int row) const = 0;
    // A new widget for the row; the list owns it until it is dropped.
    virtual QWidget* buildRow(int row) = 0;
    // Brings a kept widget up to date after the rows changed.
    // False: the row must be built again.
    virtual bool updateRow(int row, QWidget* widget) = 0;
    virtual double estimateHeight(int row, double width) const = 0;
    // The row's text for screen readers; empty: not an accessible child.
    virtual QString rowText(int row) const = 0;
};

struct ChatListScrollEvent {
    enum class Kind { start, update, end };
    Kind kind = Kind::update;
    double delta = 0;
    bool userDriven = false;  // a wheel step, a key, a drag
};

class ChatListView : public QAbstractScrollArea, public ChatScrollPosition {
    Q_OBJECT
public:
    explicit ChatListView(ChatListRowSource* source, Clock& clock = Clock::current(), QWidget* parent = nullptr);
    ~ChatListView() override;

    // The rows changed (inserted, removed, updated): kept widgets are
    // brought up to date, and the layout runs on the next frame.
    void rowsChanged();
    // Lays out now (what the next frame would do).
    void layOutNow();
    void setPadding(double top, double bottom);
    void setColumn(double sidePadding, double width);
    double topPadding() const { return m_top; }
    double bottomPadding() const { return m_bottom; }
    double columnWidth() const { return m_columnWidth; }

    // ChatScrollPosition.
    bool hasContentDimensions() const override { return m_laidOut; }
    double pixels() const override { return m_pixels; }
    double minScrollExtent() const override { return 0; }
    double maxScrollExtent() const override;
    double setPixels(double pixels) override;
    double viewportHeight() const;
    double extentAfter() const { return std::max(0.0, maxScrollExtent() - m_pixels); }

    // Rows built now, by row index, and their content tops.
    QWidget* rowWidget(int row) const;
    std::optional<double> rowTop(int row) const;
    double rowHeight(int row) const;
    std::vector<int> builtRows() const;
    // Times a row's widget was built (tests, benchmarks).
    int rowsBuilt() const { return m_rowsBuilt; }
    int layoutPasses() const { return m_passes; }
    ChatListRowSource* source() const { return m_source; }
    void setController(ChatScrollController* controller) { m_controller = controller; }

signals:
    void scrolled(const kelto::ChatListScrollEvent& event);
    // A wheel turned over the list (before it moves it).
    void pointerScroll();
    // The extent or the viewport changed.
    void metricsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Measure {
        double width = -1;
        double height = 0;
    };
    void scheduleLayout();
    void layOut();
    void rebuildOffsets();
    double heightOf(int row) const;
    double measureWidget(QWidget* widget) const;
    // Whether any row moved.
    bool placeRows();
    void userScroll(double delta);

    ChatListRowSource* m_source;
    Clock& m_clock;
    ChatScrollController* m_controller = nullptr;
    Timer m_frame;
    QHash<QString, Measure> m_heights;
    QHash<QString, QPointer<QWidget>> m_built;
    std::vector<QString> m_keys;
    std::vector<double> m_tops;  // content top of each row, and the end
    double m_pixels = 0;
    double m_top = 14;
    double m_bottom = 16;
    double m_side = 14;
    double m_columnWidth = 1;
    bool m_laidOut = false;
    int m_rowsBuilt = 0;
    int m_passes = 0;
};

}  // namespace kelto
