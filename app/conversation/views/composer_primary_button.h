#pragma once

// The round send button: a 34 px sky circle with the send glyph.

#include <QAbstractButton>

#include <functional>

namespace kelto {

class ComposerPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 34;

    // `tooltip` empty: "发送".
    ComposerPrimaryButton(std::function<void()> onPressed, const QString& tooltip = {}, QWidget* parent = nullptr);
    void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onPressed;
};

}  // namespace kelto
