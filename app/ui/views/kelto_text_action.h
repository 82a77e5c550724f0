#pragma once

// A quiet inline action drawn as coloured text (12 / 500) with a hover well.
// Without onPressed it is disabled and faint. `nudge` draws and hit-tests the
// whole control 6 px to the right without moving it in its layout.

#include <QAbstractButton>

#include <functional>

namespace kelto {

class KeltoTextAction : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kNudge = 6;

    KeltoTextAction(const QString& label, std::function<void()> onPressed = nullptr, bool danger = false,
                    bool nudge = false, QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setOnPressed(std::function<void()> onPressed);
    bool isDanger() const { return m_danger; }
    bool isNudged() const { return m_nudge; }

    // inkFaint without onPressed, else danger or skyDeep; read when painting.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onPressed;
    bool m_danger;
    bool m_nudge;
};

}  // namespace kelto
