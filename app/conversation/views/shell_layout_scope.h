#pragma once

// The workbench's layout flag for the widgets inside it, found by walking
// up the parents. True where no scope is present; the conversation frame
// adds its own header only when it is false.

#include <QWidget>

namespace kelto {

class ShellLayoutScope : public QWidget {
    Q_OBJECT
public:
    explicit ShellLayoutScope(bool value, QWidget* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);

    // The flag of the nearest scope at or above `widget`; true when none.
    static bool of(const QWidget* widget);
    static ShellLayoutScope* nearest(const QWidget* widget);

signals:
    void valueChanged(bool value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_value;
};

}  // namespace kelto
