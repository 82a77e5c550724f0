#pragma once
// The main window's close, minimise and zoom buttons. The window is
// frameless, so the host draws them itself where the system would put them,
// over the interface's own title bar.

#include <QAbstractButton>
#include <QObject>

#include <array>

namespace kelto {

class KeltoWindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { Close, Minimize, Zoom };
    static constexpr int kDiameter = 12;

    KeltoWindowButton(Role role, QWidget* parent);

    Role role() const { return m_role; }
    // All three show their glyphs while the pointer is over any of them.
    bool showsGlyph() const { return m_groupHovered; }
    // Grey while the window is not active and the pointer is not on them.
    bool isDimmed() const;

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class KeltoWindowButtons;
    void setGroupHovered(bool hovered);

    Role m_role;
    bool m_hovered = false;
    bool m_groupHovered = false;
};

// The three buttons as one group, children of `window` and stacked above its
// content; clicking them closes, minimises or zooms the window.
class KeltoWindowButtons : public QObject {
    Q_OBJECT
public:
    static constexpr int kWorkbenchBar = 44;
    static constexpr int kCompactBar = 28;
    static constexpr int kWorkbenchLeading = 19;
    static constexpr int kCompactLeading = 14;
    static constexpr int kSpacing = 20;

    explicit KeltoWindowButtons(QWidget* window);

    KeltoWindowButton* button(KeltoWindowButton::Role role) const { return m_buttons[int(role)]; }

    // Centres the buttons in a title bar `bar` high, the first at `leading`.
    void place(int bar, int leading);
    // Keeps them above content that was added after them.
    void raise();
    // Repaints them for the window's active state.
    void update();

private:
    void groupHoverChanged();

    QWidget* m_window;
    std::array<KeltoWindowButton*, 3> m_buttons{};
};

}  // namespace kelto
