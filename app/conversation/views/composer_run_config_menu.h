#pragma once

// The control row's permission menu: the mode's name and a chevron in a
// resting pill (red and bold in direct mode), opening the three mode rows.
// A chosen row is reported at once; one that names no mode changes nothing.

#include <QWidget>

#include <functional>

#include "app/ui/run_modes.h"

namespace kelto {

class KeltoMenuButton;
class SlidingPillContent;

class ComposerRunConfigMenu : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(PermissionMode)>;
    static constexpr double kMenuWidth = 304;

    ComposerRunConfigMenu(PermissionMode mode, OnChanged onChanged, QWidget* parent = nullptr);

    void update(PermissionMode mode, OnChanged onChanged);
    // What choosing a menu row does.
    void choose(const QString& value);

    PermissionMode mode() const { return m_mode; }
    KeltoMenuButton* button() const { return m_button; }
    SlidingPillContent* label() const { return m_label; }
    QString tooltip() const;
    // #FF9080 on dark palettes, #C0402C on light ones.
    static QColor warningRed();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMode();

    PermissionMode m_mode;
    OnChanged m_onChanged;
    SlidingPillContent* m_label;
    KeltoMenuButton* m_button;
};

}  // namespace kelto
