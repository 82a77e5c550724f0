#pragma once

// The theme's filled button: paperSoft label on ink. The danger form (the
// confirmation of a destructive action) fills with `danger` instead.

#include "app/ui/views/kelto_button_base.h"

namespace kelto {

class DarkButton : public KeltoButtonBase {
    Q_OBJECT
public:
    DarkButton(const QString& label, std::function<void()> onPressed, bool enabled = true, QWidget* parent = nullptr);

    void setDanger(bool danger);
    bool isDanger() const { return m_danger; }

    QColor backgroundColor() const override;
    QColor foregroundColor() const override;
    QColor borderColor() const override { return Qt::transparent; }

private:
    bool m_danger = false;
};

}  // namespace kelto
