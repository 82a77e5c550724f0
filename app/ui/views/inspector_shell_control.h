#pragma once

// The inspector's terminal group: the switch that allows terminal commands
// and, while a command runs, the button that stops it.

#include <QWidget>

#include <functional>

namespace kelto {

class KeltoSwitch;
class KeltoTextBlock;
class PaperButton;

class InspectorShellControl : public QWidget {
    Q_OBJECT
public:
    InspectorShellControl(bool enabled, bool running, std::function<void(bool)> onChanged, std::function<void()> onStop,
                          QWidget* parent = nullptr);

    KeltoSwitch* toggle() const { return m_switch; }
    // Null while no command runs.
    PaperButton* stopButton() const { return m_stop; }
    QString subtitle() const;

private:
    KeltoSwitch* m_switch;
    KeltoTextBlock* m_subtitle;
    PaperButton* m_stop = nullptr;
};

}  // namespace kelto
