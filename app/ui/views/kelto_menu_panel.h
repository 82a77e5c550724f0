#pragma once

// The visible part of the shared menus: a rounded, shadowed surface that
// plays the popover entrance from its top-left corner and holds a column of
// stretched rows, scrolling once it is taller than the style allows.

#include "app/ui/views/kelto_menu_style.h"

#include <QMargins>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace kelto {

class KeltoOverlayRoute;
class KeltoPopoverEntrance;
class KeltoRouteOverlay;

// A menu's size for an overlay of a given size: its style's maximum, and a
// fixed width when it has one.
struct KeltoMenuSizing {
    KeltoMenuStyle style;
    std::optional<double> width;
};

class KeltoMenuPanel : public QWidget {
    Q_OBJECT
public:
    using Sizing = std::function<KeltoMenuSizing(const QSizeF& overlay)>;

    static constexpr int kPadding = 4;
    static constexpr double kRadius = 10;
    static constexpr double kShadowBlur = 22;
    static constexpr double kShadowOffsetY = 8;

    // Takes the rows.
    explicit KeltoMenuPanel(const QList<QWidget*>& children, KeltoMenuStyle style = {}, QWidget* parent = nullptr);

    // Opens `children` in a panel on a new route of `overlay`: below `anchor`
    // (above when there is no room), x as popovers go, sized by `sizing`.
    // Placed again, against the anchor where it is then, whenever the
    // overlay's size changes. The route opens and closes at once; the panel
    // plays the entrance.
    static KeltoOverlayRoute* openUnder(QWidget* anchor, KeltoRouteOverlay* overlay, const QList<QWidget*>& children,
                                        const Sizing& sizing);
    static KeltoMenuPanel* of(KeltoOverlayRoute* route);

    // Room around the visible surface that its shadow is drawn into.
    static QMargins shadowMargins();

    // The visible surface's own size: the column's, within the style's maximum.
    QSize surfaceSizeHint() const;
    // Puts the visible surface at `rect` (parent coordinates); the widget
    // itself is larger by the shadow margins.
    void setSurfaceGeometry(const QRect& rect);
    QRect surfaceGeometry() const;

    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    KeltoPopoverEntrance* entrance() const { return m_entrance; }
    KeltoMenuStyle style() const { return m_style; }
    void setStyle(KeltoMenuStyle style) { m_style = style; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    KeltoMenuStyle m_style;
    QWidget* m_column;
    QScrollArea* m_scroll;
    QWidget* m_surface;
    KeltoPopoverEntrance* m_entrance;
};

}  // namespace kelto
