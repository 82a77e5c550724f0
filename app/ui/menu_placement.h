#pragma once

// Where popovers and menus go and how wide they are: pure functions of the
// overlay, anchor and popup sizes and of a menu's rows, so views and tests
// read the same numbers without any widget.

#include "app/ui/menu_choice.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kelto {

// The left edge of a popover of `popoverWidth` under an anchor.
double popoverLeftFor(double anchorLeft, double anchorWidth, double popoverWidth, double windowWidth);

// A menu opened from a button.
struct AnchoredMenuLayout {
    QRectF anchor;  // the button in overlay coordinates
    bool preferUp = false;

    // True when the anchor's centre is below 55 % of the overlay's height.
    static bool prefersUp(const QRectF& anchor, double overlayHeight);
    // The largest menu size the overlay allows.
    QSizeF maxSize(const QSizeF& overlay) const;
    QPointF position(const QSizeF& overlay, const QSizeF& menu) const;
};

// A menu opened at the pointer.
struct PointerMenuLayout {
    QPointF pointer;
    static QSizeF maxSize(const QSizeF& overlay);
    QPointF position(const QSizeF& overlay, const QSizeF& menu) const;
};

// A submenu beside row `row` (overlay coordinates).
struct SubmenuPlacement {
    bool openLeft = false;
    double shift = 0;  // upward shift, ≤ 0
    // `estimatedHeight`: 10 + 44 per two-line child + 28 per other child.
    static SubmenuPlacement forRow(const QRectF& row, const QSizeF& overlay, double estimatedHeight);
};

// The width, shortcut and check rules of the shared menus.
namespace menurules {

// The select field's menu: min(max(anchor, 240), max(1, window − 32)) wide,
// at most max(80, window − 48) tall, its labels at most max(1, menu − 85).
double selectMenuWidth(double anchorWidth, double windowWidth);
double selectMenuMaxHeight(double windowHeight);
double selectLabelMaxWidth(double menuWidth);
// An action menu's item: max(1, min(300, window − 72)).
double actionItemMaxWidth(double windowWidth);
// The pointer context menu: min(220, max(1, overlay − 24)).
double contextMenuWidth(double overlayWidth);

// The floating menu: its widest row inside the 6 px padding, within
// minWidth..max(minWidth, maxWidth).
inline constexpr double kFloatingMenuPadding = 6;
double floatingMenuWidth(double widestRow, double minWidth, double maxWidth);
// The row a typed text chooses: the first enabled row without children
// whose shortcut matches, case-insensitively.
std::optional<int> shortcutRow(const QList<MenuChoice>& choices, const QString& typed);
// `checked` when given, else whether the row's value is the (non-empty)
// selected value.
bool isChecked(const MenuChoice& choice, const QString& selectedValue);
// 10 + 44 per child with a subtitle below its title + 28 per other child.
double submenuEstimatedHeight(const QList<MenuChoice>& children);
// Whether the chosen row is lit at blink value `t`: one short off-and-on.
inline bool blinkLit(double t) { return t < 0.05 || t >= 0.55; }

}  // namespace menurules

}  // namespace kelto
