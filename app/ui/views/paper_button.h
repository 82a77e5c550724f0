#pragma once

// The theme's outlined button: ink label, 1 px side of inkFaint at 0.25.

#include "app/ui/views/kelto_button_base.h"

namespace kelto {

class PaperButton : public KeltoButtonBase {
    Q_OBJECT
public:
    PaperButton(const QString& label, std::function<void()> onPressed, bool enabled = true, QWidget* parent = nullptr);

    QColor backgroundColor() const override;
    QColor foregroundColor() const override;
    QColor borderColor() const override;
};

}  // namespace kelto
