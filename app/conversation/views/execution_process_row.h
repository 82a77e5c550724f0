#pragma once

// The one-line row of the execution views: an optional leading widget, the
// title and a " · meta" in one line each (title and meta share the free
// width two to three), an optional trailing widget and, when the row has an
// expanded state, a chevron that turns a quarter when unfolded. A row with a
// tap action is a button that shows inkMuted while hovered.

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

#include "app/conversation/views/process_text_layout.h"
namespace kelto {

class ProcessChevron;

class ExecutionProcessRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 24;
    static constexpr int kLeadingGap = 7;
    static constexpr int kTrailingGap = 6;
    static constexpr int kChevronGap = 4;
    static constexpr double kChevronSize = 12;

    using ColorFn = std::function<QColor()>;

    explicit ExecutionProcessRow(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title.text(); }
    void setMeta(const QString& meta);
    QString meta() const { return m_meta; }
    // The row takes the widget (nullptr removes the current one).
    void setLeading(QWidget* leading);
    QWidget* leading() const { return m_leading; }
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return m_trailing; }
    // None: no chevron.
    void setExpanded(std::optional<bool> expanded);
    std::optional<bool> expanded() const { return m_expanded; }
    // None: not tappable.
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return bool(m_onTap); }
    // None: inkDim.
    void setColor(ColorFn color);
    QColor textColor() const;
    bool isHovered() const { return m_hover; }
    // Null without an expanded state.
    ProcessChevron* chevron() const { return m_chevron; }
    // Whether the title is cut with an ellipsis at the current width.
    bool isTitleCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Geometry {
        double titleX = 0, titleWidth = 0, metaX = 0, metaWidth = 0, trailingX = 0, chevronX = 0;
    };
    Geometry geometryAt(double width) const;
    void place();
    void refreshAccessible();

    ProcessTextLayout m_title;
    ProcessTextLayout m_metaLayout;
    QString m_meta;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_trailing;
    std::optional<bool> m_expanded;
    std::function<void()> m_onTap;
    ColorFn m_color;
    bool m_hover = false;
    ProcessChevron* m_chevron = nullptr;
};

}  // namespace kelto
