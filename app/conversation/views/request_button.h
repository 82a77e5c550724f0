#pragma once

// A button of a request card: 28 high, 10 in at either side, radius 6. The
// primary one is filled with ink and labelled in paperSoft; the others are
// outlined and labelled in ink.

#include <QAbstractButton>

#include <functional>

#include "app/ui/views/kelto_text_block.h"

namespace kelto {

class RequestButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kPadding = 10;

    RequestButton(const QString& label, std::function<void()> onTap, bool primary, QWidget* parent = nullptr);

    bool isPrimary() const { return m_primary; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_primary;
    KeltoTextLayout m_label;
};

}  // namespace kelto
