#pragma once

// The small round remove control in a corner of an attachment tile: a dark
// disc at 52 % with a cross; a tap, Space or Enter removes.

#include <QAbstractButton>

#include <functional>

namespace kelto {

class AttachmentRemoveButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 20;

    AttachmentRemoveButton(const QString& label, std::function<void()> onRemove, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelto
