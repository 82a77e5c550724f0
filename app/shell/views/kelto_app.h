#pragma once

#include <QWidget>

#include <optional>

#include "app/accounts/app_preferences.h"

namespace kelto {

class KeltoShell;

// The root widget of the main engine; its home is KeltoShell.
class KeltoApp : public QWidget {
    Q_OBJECT
public:
    KeltoApp(std::optional<AppPreferences> initialPreferences, QWidget* parent = nullptr);

    const std::optional<AppPreferences>& initialPreferences() const { return m_initialPreferences; }
    KeltoShell* shell() const { return m_shell; }

    // Marks "first_frame.built" after the first paint and
    // "first_frame.rasterized" once that frame has been flushed.
    void markFirstFrames();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AppPreferences> m_initialPreferences;
    KeltoShell* m_shell = nullptr;
    bool m_markFrames = false;
};

}  // namespace kelto
