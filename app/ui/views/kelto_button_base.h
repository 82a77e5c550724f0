#pragma once

// What the theme's outlined and filled buttons share: at least 36 × 32,
// padding 14 × 7, radius 6, the label at 13 / 500 / 1.35 centred and
// wrapping, the state layer of hover, press and keyboard focus.

#include "app/ui/views/kelto_text_block.h"

#include <QAbstractButton>

#include <functional>

namespace kelto {

class KeltoButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    QString label() const { return text(); }
    void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }

    // Read from the active palette each time.
    virtual QColor backgroundColor() const = 0;
    virtual QColor foregroundColor() const = 0;
    // Transparent for none.
    virtual QColor borderColor() const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    KeltoButtonBase(const QString& label, std::function<void()> onPressed, bool enabled, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The label laid out once, again when the text changes.
    const KeltoTextLayout& labelLayout() const;

    std::function<void()> m_onPressed;
    bool m_keyboardFocus = false;
    mutable KeltoTextLayout m_label;
};

}  // namespace kelto
