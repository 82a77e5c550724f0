#pragma once

// A select field: a dense decorated field showing the selected entry and a
// chevron; tapping it toggles a menu of the entries below it, as a route of
// the window's overlay, with a check mark on the selected one. Values are
// held as QVariant here; `KeltoSelectField<T>` is the typed front.

#include "app/ui/views/kelto_menu_item_button.h"
#include "app/ui/views/kelto_menu_panel.h"
#include "app/ui/views/kelto_route_overlay.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

class KeltoInkWell;
class KeltoPressScale;

struct KeltoSelectEntry {
    QVariant value;
    QString text;  // shown when there is no child
    // Builds the entry's widget; called once for the field and once per menu.
    std::function<QWidget*()> child;
};

class KeltoSelectFieldBase : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUnboundedWidth = 220;
    static constexpr char32_t kCheckGlyph = 0xE06C;
    static constexpr char32_t kChevronGlyph = 0xE06D;

    explicit KeltoSelectFieldBase(QList<KeltoSelectEntry> items = {}, QWidget* parent = nullptr);
    ~KeltoSelectFieldBase() override;

    void setItems(QList<KeltoSelectEntry> items);
    const QList<KeltoSelectEntry>& items() const { return m_items; }
    void setValueVariant(std::optional<QVariant> value);
    void setInitialValueVariant(std::optional<QVariant> value);
    // No callback leaves the field disabled: it opens no menu, takes no
    // focus and changes nothing.
    void setOnChangedVariant(std::function<void(const QVariant&)> onChanged);
    bool isFieldEnabled() const { return bool(m_onChanged); }

    // `value`, else what was chosen while no value was given, else `initialValue`.
    std::optional<QVariant> selectedVariant() const;
    // The entry of the selected value, -1 when none matches.
    int selectedIndex() const;

    // The width the layout gave, or 220 outside any layout.
    double anchorWidth() const;

    void toggleMenu();
    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;
    KeltoMenuPanel* menuPanel() const { return m_panel; }
    QList<KeltoMenuItemButton*> menuItems() const;
    KeltoOverlayRoute* menuRoute() const { return m_route; }

    KeltoInkWell* anchorWell() const { return m_well; }
    KeltoPressScale* pressScale() const { return m_press; }
    // The selected entry's text, "—" when nothing matches, empty when the
    // entry shows a widget of its own.
    QString anchorText() const { return m_anchorText; }
    QWidget* anchorContent() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildAnchor();
    void choose(int index);
    void menuClosed();

    QList<KeltoSelectEntry> m_items;
    std::optional<QVariant> m_value;
    std::optional<QVariant> m_initialValue;
    std::optional<QVariant> m_chosen;
    std::function<void(const QVariant&)> m_onChanged;

    KeltoPressScale* m_press;
    KeltoInkWell* m_well;
    QWidget* m_decorator;
    QWidget* m_content = nullptr;
    QString m_anchorText;

    QPointer<KeltoRouteOverlay> m_overlay;
    QPointer<KeltoOverlayRoute> m_route;
    QPointer<KeltoMenuPanel> m_panel;
    QList<QPointer<KeltoMenuItemButton>> m_rows;
};

}  // namespace kelto
