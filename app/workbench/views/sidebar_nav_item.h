#pragma once

// One tappable row of the sidebars' fixed parts: a glyph, a label, an
// optional hint at the right end, the selected-row fill while checked.

#include <QAbstractButton>

#include <optional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class SidebarNavItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavItem(std::optional<IconGlyph> glyph, const QString& label, QWidget* parent = nullptr);

    void setGlyph(std::optional<IconGlyph> glyph);
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    QString label() const { return text(); }
    QString hint() const { return m_hint; }
    std::optional<IconGlyph> glyph() const { return m_glyph; }
    // The selected row's radius (classic rows follow the window inset).
    void setRadius(double radius) { m_radius = radius; }
    // A label drawn in ink and semibold while checked (the classic rows).
    void setStrongWhenChecked(bool strong) { m_strong = strong; }
    QSize sizeHint() const override { return QSize(200, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<IconGlyph> m_glyph;
    QString m_hint;
    double m_radius = 6;
    bool m_hover = false;
    bool m_strong = false;
};

}  // namespace kelto
