#pragma once

// Where popovers and menus go: pure functions of the overlay, anchor and
// popup sizes, so views and tests read the same numbers.

#include <QRectF>
#include <QSizeF>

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

}  // namespace kelto
