/*
 * Works out where popovers, menus and submenus go and how large they may be, and which row a typed
 * shortcut picks. The placements mostly try a preferred side, change to the other when the first
 * lacks room, and clamp the result to a 12-pixel margin. Position functions take the menu size as
 * final, so a menu should be limited by maxSize first. No state is kept between calls.
 */
#include "app/ui/menu_placement.h"

#include "engine/text.h"

#include <QtGlobal>

#include <algorithm>

namespace kelto {

namespace {
// The literal 24 in the size limits below is this margin counted on both sides; change them
// together.
constexpr double kEdge = 12;
constexpr double kGap = 8;

// Unlike std::clamp this accepts hi below lo and then returns lo, so a popup too big for the
// window sticks to the left or top margin.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), std::max(lo, hi)); }
}  // namespace

double popoverLeftFor(double anchorLeft, double anchorWidth, double popoverWidth, double windowWidth) {
    const double left = anchorLeft;
    const double right = anchorLeft + anchorWidth - popoverWidth;
    // With a window 800 wide, an anchor at 700 of width 80 and a popover of 240, the centre 740 is
    // past 400, so the right edges align: left = 540.
    const bool preferLeft = anchorLeft + anchorWidth / 2 <= windowWidth / 2;
    const double preferred = preferLeft ? left : right;
    const double other = preferLeft ? right : left;
    auto fits = [&](double x) { return x >= kEdge && x + popoverWidth <= windowWidth - kEdge; };
    const double chosen = fits(preferred) ? preferred : fits(other) ? other : preferred;
    return clampTo(chosen, kEdge, windowWidth - popoverWidth - kEdge);
}

bool AnchoredMenuLayout::prefersUp(const QRectF& anchor, double overlayHeight) {
    return anchor.center().y() > overlayHeight * 0.55;
}

namespace {
QRectF clampedAnchor(const QRectF& anchor, const QSizeF& overlay) {
    // The right edge is clamped from l upward, so an anchor outside the overlay collapses onto its
    // border instead of getting a negative width.
    const double l = clampTo(anchor.left(), 0, overlay.width()), r = clampTo(anchor.right(), l, overlay.width());
    const double t = clampTo(anchor.top(), 0, overlay.height()), b = clampTo(anchor.bottom(), t, overlay.height());
    return QRectF(QPointF(l, t), QPointF(r, b));
}
}  // namespace

QSizeF AnchoredMenuLayout::maxSize(const QSizeF& overlay) const {
    const QRectF a = clampedAnchor(anchor, overlay);
    const double above = a.top() - kGap - kEdge;
    const double below = overlay.height() - a.bottom() - kGap - kEdge;
    // The roomier side sets the height: overlay 600 high, anchor from 100 to 130, leaves 80 above
    // and 450 below, so 450.
    return {std::max(0.0, overlay.width() - 24),
            std::max(0.0, std::min(overlay.height() - 24, std::max(above, below)))};
}

QPointF AnchoredMenuLayout::position(const QSizeF& overlay, const QSizeF& menu) const {
    const QRectF a = clampedAnchor(anchor, overlay);
    const double W = overlay.width(), H = overlay.height(), w = menu.width(), h = menu.height();
    const double leftAligned = a.left();
    const double rightAligned = a.right() - w;
    const bool startLeft = a.center().x() < W / 2;
    auto nearEdge = [&](double x) { return x < kEdge || x + w > W - kEdge; };
    double x = startLeft ? leftAligned : rightAligned;
    const double other = startLeft ? rightAligned : leftAligned;
    // Changes sides only if the other one is clear of both margins; otherwise the clamp shifts the
    // first choice.
    if (nearEdge(x) && !nearEdge(other)) x = other;
    x = clampTo(x, kEdge, W - w - kEdge);

    const double above = a.top() - kGap - kEdge;
    const double below = H - a.bottom() - kGap - kEdge;
    bool up = preferUp;
    // The preferred direction is given up only when the menu does not fit there and the other side
    // has more room; on a tie it stays.
    if (preferUp && above < h && above < below) up = false;
    if (!preferUp && below < h && below < above) up = true;
    double y = up ? a.top() - kGap - h : a.bottom() + kGap;
    y = clampTo(y, kEdge, H - kEdge - h);
    return {x, y};
}

QSizeF PointerMenuLayout::maxSize(const QSizeF& overlay) {
    return {std::max(0.0, overlay.width() - 24), std::max(0.0, overlay.height() - 24)};
}

QPointF PointerMenuLayout::position(const QSizeF& overlay, const QSizeF& menu) const {
    double x = pointer.x(), y = pointer.y();
    // Flips to the pointer's other side: x 700 with a 200-wide menu in an 800-wide overlay becomes
    // 500.
    if (x + menu.width() > overlay.width() - kEdge) x = pointer.x() - menu.width();
    if (y + menu.height() > overlay.height() - kEdge) y = pointer.y() - menu.height();
    return {clampTo(x, kEdge, overlay.width() - menu.width() - kEdge),
            clampTo(y, kEdge, overlay.height() - menu.height() - kEdge)};
}

SubmenuPlacement SubmenuPlacement::forRow(const QRectF& row, const QSizeF& overlay, double estimatedHeight) {
    SubmenuPlacement p;
    // Reckons with a submenu 240 wide, 4 away from the row: in an 800-wide overlay, rows ending
    // beyond 544 open left.
    p.openLeft = row.right() + 4 + 240 > overlay.width() - kEdge;
    const double excess = row.top() - 5 + estimatedHeight - (overlay.height() - kEdge);
    p.shift = excess > 0 ? -excess : 0;
    return p;
}

namespace menurules {

double selectMenuWidth(double anchorWidth, double windowWidth) {
    return std::min(std::max(anchorWidth, 240.0), std::max(1.0, windowWidth - 32));
}

double selectMenuMaxHeight(double windowHeight) { return std::max(80.0, windowHeight - 48); }

double selectLabelMaxWidth(double menuWidth) { return std::max(1.0, menuWidth - 85); }

double actionItemMaxWidth(double windowWidth) { return std::max(1.0, std::min(300.0, windowWidth - 72)); }

double contextMenuWidth(double overlayWidth) { return std::min(220.0, std::max(1.0, overlayWidth - 24)); }

double floatingMenuWidth(double widestRow, double minWidth, double maxWidth) {
    // The inner max keeps the upper bound from falling below minWidth, which std::clamp requires.
    return std::clamp(widestRow + 2 * kFloatingMenuPadding, minWidth, std::max(minWidth, maxWidth));
}

std::optional<int> shortcutRow(const QList<MenuChoice>& choices, const QString& typed) {
    const QString key = text::trimmed(typed.toUpper());
    // Without this return, an empty key would match a row whose shortcut is an empty string.
    if (key.isEmpty()) return std::nullopt;
    for (int i = 0; i < choices.size(); ++i) {
        const MenuChoice& c = choices[i];
        // Skipped rows still count in the returned index, and the first of two equal shortcuts
        // wins.
        if (!c.enabled || (c.children && !c.children->isEmpty()) || !c.shortcut) continue;
        if (c.shortcut->toUpper() == key) return i;
    }
    return std::nullopt;
}

bool isChecked(const MenuChoice& choice, const QString& selectedValue) {
    // An explicit false wins even when the row's value is the selected one.
    if (choice.checked) return *choice.checked;
    return !selectedValue.isEmpty() && choice.value == selectedValue;
}

double submenuEstimatedHeight(const QList<MenuChoice>& children) {
    double h = 10;
    // One child with a stacked subtitle and two plain ones give 10 + 44 + 56 = 110.
    for (const MenuChoice& c : children) h += (c.subtitle && !c.subtitle->isEmpty() && !c.inlineSubtitle) ? 44 : 28;
    return h;
}

}  // namespace menurules

}  // namespace kelto
