#pragma once

// The workbench's layout for the widgets inside it, found by walking up the
// parents. `of` answers the interface flag alone (true where no scope is
// present; the conversation frame adds its own header only when it is
// false); `layoutOf` the whole value the workbench computed on its last pass.

#include <QWidget>

namespace kelto {

struct ShellLayoutValue {
    // The workbench interface (title bar and rail) rather than the classic one.
    bool workbenchUi = true;
    // The conversation workspace uses its compact layout.
    bool compact = false;
    double width = 0;
    bool sidebarShown = false;
    double sidebarWidth = 0;
    bool sidePanelAllowed = false;
    bool inspectorBeside = false;
    double inspectorWidth = 316;

    bool operator==(const ShellLayoutValue&) const = default;
};

class ShellLayoutScope : public QWidget {
    Q_OBJECT
public:
    explicit ShellLayoutScope(bool value, QWidget* parent = nullptr);
    explicit ShellLayoutScope(const ShellLayoutValue& layout, QWidget* parent = nullptr);

    bool value() const { return m_layout.workbenchUi; }
    void setValue(bool value);
    const ShellLayoutValue& shellLayout() const { return m_layout; }
    // `valueChanged` only when the interface flag changes, so a resize does
    // not rebuild what follows the flag alone.
    void setShellLayout(const ShellLayoutValue& layout);

    // The flag of the nearest scope at or above `widget`; true when none.
    static bool of(const QWidget* widget);
    // The nearest scope's value; the default value when none.
    static ShellLayoutValue layoutOf(const QWidget* widget);
    static ShellLayoutScope* nearest(const QWidget* widget);

signals:
    void valueChanged(bool value);
    void shellLayoutChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ShellLayoutValue m_layout;
};

}  // namespace kelto
