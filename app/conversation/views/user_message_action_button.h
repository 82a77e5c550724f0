#pragma once

// The small icon button of a message's action row (copy, edit): 20 × 20,
// a 13 px glyph, the theme's small radius and a tooltip with its label.

#include <QAbstractButton>

#include <functional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class UserMessageActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 20;
    static constexpr double kIconSize = 13;

    UserMessageActionButton(IconGlyph icon, const QString& tooltip, std::function<void()> onPressed,
                            QWidget* parent = nullptr);

    IconGlyph icon() const { return m_icon; }
    QString tooltip() const { return m_tooltip; }
    void setLook(IconGlyph icon, const QString& tooltip);
    bool isHovered() const { return m_hover; }

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    IconGlyph m_icon;
    QString m_tooltip;
    std::function<void()> m_onPressed;
    bool m_hover = false;
};

}  // namespace kelto
