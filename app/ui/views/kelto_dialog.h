#pragma once

// The interface's standard dialog: a paper panel with a title, a body and a
// row of actions, shown centred as a route of the window's overlay above a
// dimming barrier.

#include <QCoroTask>

#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace kelto {

class KeltoTextBlock;

class KeltoDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 20;  // to the window's edges
    static constexpr int kMinWidth = 280;

    // Takes `body` and `actions`. With `scrollable` the body scrolls when the
    // window leaves it too little height.
    KeltoDialog(const QString& title, QWidget* body, QList<QWidget*> actions, double maxWidth, bool scrollable = false,
                QWidget* parent = nullptr);

    QString title() const;
    QWidget* body() const { return m_body; }
    QList<QWidget*> actions() const { return m_actions; }
    double maxWidth() const { return m_maxWidth; }
    bool scrollable() const { return m_scrollable; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Closes the dialog with `result`; the first call counts.
    void done(bool result);
    // The dialog that holds `widget`, or null.
    static KeltoDialog* of(QWidget* widget);

    // The panel's size in an overlay of `overlay` size: shrink-wrapped
    // between 280 and maxWidth, at most the overlay less the inset.
    QSize sizeFor(QSize overlay) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void chosen(bool result);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Parts {
        int title = 0;
        int body = 0;
        int actions = 0;
    };
    int naturalWidth() const;
    Parts heightsFor(int innerWidth) const;
    int bodyHeightFor(int innerWidth) const;
    void layoutParts();
    void applyBodyStyle();

    KeltoTextBlock* m_title;
    QWidget* m_body;
    QWidget* m_bodySlot;  // the scroll area or a plain holder
    QScrollArea* m_scroll = nullptr;
    QList<QWidget*> m_actions;
    double m_maxWidth;
    bool m_scrollable;
    bool m_done = false;
};

// Shows `dialog` (taking it) as a route of the overlay of `context`'s window,
// centred above a barrier of black at 0.54 that closes it on a press or
// Escape, fading in over 150 ms. Gives the result of KeltoDialog::done, or
// nothing when the dialog was dismissed, removed or destroyed, or `context`
// has no overlay. Resumes the awaiting coroutine once, on a later turn of the
// event loop.
QCoro::Task<std::optional<bool>> showKeltoDialog(QWidget* context, KeltoDialog* dialog);

}  // namespace kelto
