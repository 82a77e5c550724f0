#pragma once

// A 28 × 28 button of the title bar: a centred 16-px glyph, hover and
// press fills, the selected fill while selected; its tooltip is its name.

#include <QAbstractButton>

#include <functional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class WorkbenchBarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 28;

    // Without an action the button is disabled.
    WorkbenchBarButton(const IconGlyph& glyph, const QString& tooltip, std::function<void()> action,
                       bool selected = false, QWidget* parent = nullptr);

    void set(const IconGlyph& glyph, const QString& tooltip, std::function<void()> action, bool selected);
    const IconGlyph& glyph() const { return m_glyph; }
    QString tooltip() const { return accessibleName(); }
    QColor glyphColor() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    IconGlyph m_glyph;
    std::function<void()> m_action;
    bool m_hover = false;
};

}  // namespace kelto
