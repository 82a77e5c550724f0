#pragma once

// A "more" button: its menu is built from `itemBuilder` each time it opens,
// as a route of the window's overlay, and holds the browser input gate while
// it is open. Values are held as QVariant here; `KeltoActionMenu<T>` is the
// typed front.

#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kelto {

class KeltoInkWell;
class KeltoPressScale;

struct KeltoActionEntry {
    bool divider = false;
    QVariant value;
    bool enabled = true;
    QString text;  // shown when there is no child
    std::function<QWidget*()> child;

    static KeltoActionEntry makeDivider() { return KeltoActionEntry{true, {}, false, {}, nullptr}; }
};

class KeltoActionMenuBase : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t kMoreGlyph = 0xE0B6;
    static constexpr int kBoxSide = 32;
    using Builder = std::function<QList<KeltoActionEntry>()>;

    explicit KeltoActionMenuBase(Builder itemBuilder, QWidget* parent = nullptr);
    ~KeltoActionMenuBase() override;

    void setItemBuilder(Builder itemBuilder) { m_builder = std::move(itemBuilder); }
    void setOnSelectedVariant(std::function<void(const QVariant&)> onSelected) { m_onSelected = std::move(onSelected); }
    // Takes `child` as the whole anchor, in place of the icon box.
    void setAnchorChild(QWidget* child);
    // Takes `icon` for the 32 × 32 box, in place of the "more" glyph.
    void setIcon(QWidget* icon);
    void setTooltip(const QString& tooltip);
    QString tooltip() const { return m_tooltip; }
    void setMenuEnabled(bool enabled);
    bool isMenuEnabled() const { return m_enabled; }

    void toggleMenu();
    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;
    KeltoMenuPanel* menuPanel() const { return m_panel; }
    QList<KeltoMenuItemButton*> menuItems() const;
    KeltoOverlayRoute* menuRoute() const { return m_route; }
    KeltoInkWell* anchorWell() const { return m_well; }
    KeltoPressScale* pressScale() const { return m_press; }
    QWidget* anchor() const { return m_anchor; }
    // Gate holds not yet released.
    int owedReleases() const { return m_owedReleases; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setAnchor(QWidget* anchor);
    QWidget* defaultBox(QWidget* icon);
    void releaseOne();
    void select(const QVariant& value);

    Builder m_builder;
    std::function<void(const QVariant&)> m_onSelected;
    QString m_tooltip;
    bool m_enabled = true;
    bool m_hasChild = false;

    KeltoPressScale* m_press;
    KeltoInkWell* m_well;
    QWidget* m_anchor = nullptr;

    int m_owedReleases = 0;
    QPointer<KeltoRouteOverlay> m_overlay;
    QPointer<KeltoOverlayRoute> m_route;
    QPointer<KeltoMenuPanel> m_panel;
    QList<QPointer<KeltoMenuItemButton>> m_rows;
};

}  // namespace kelto
