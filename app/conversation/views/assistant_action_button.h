#pragma once

// An answer's action: a 26 × 26 ink well with 6 px corners, a 14 px glyph
// and a tooltip with its label.

#include <QAbstractButton>

#include <functional>

#include "app/ui/icon_glyph.h"

namespace kelto {

class AssistantActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 26;
    static constexpr double kIconSize = 14;

    AssistantActionButton(IconGlyph icon, const QString& label, std::function<void()> onPressed,
                          QWidget* parent = nullptr);

    void setLook(IconGlyph icon, const QString& label);
    QString label() const { return m_label; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    IconGlyph m_icon;
    QString m_label;
    std::function<void()> m_onPressed;
    bool m_hover = false;
};

}  // namespace kelto
