#pragma once

// The "installed" pill: a sky-tinted capsule 22 high with a small dot and
// the word, which follows the interface language.

#include <QWidget>

namespace kelto {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;

    explicit StatusDot(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelto
