#pragma once

#include <QWidget>

#include <optional>

#include "app/accounts/app_preferences.h"

namespace kelto {

// The widget whose state owns every store and controller of the interface.
// For now it shows the empty workspace; the shell's work fills it.
class KeltoShell : public QWidget {
    Q_OBJECT
public:
    KeltoShell(std::optional<AppPreferences> initialPreferences, QWidget* parent = nullptr);

    const std::optional<AppPreferences>& initialPreferences() const { return m_initialPreferences; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AppPreferences> m_initialPreferences;
};

}  // namespace kelto
