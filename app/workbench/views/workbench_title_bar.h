#pragma once

// The workbench's 44-high title bar: room for the window's own buttons,
// back, forward and the sidebar toggle in a box of the leading width, an
// optional divider, the title and the trailing actions, over the window's
// drag area.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kelto {

class Messenger;
class WorkbenchBarButton;

struct WorkbenchTitleBarInputs {
    double leadingWidth = 198;
    bool dividerShown = false;
    bool canGoBack = false;
    bool canGoForward = false;
    std::function<void()> back;
    std::function<void()> forward;
    bool sidebarOpen = false;
    std::function<void()> sidebarToggle;  // none: the button is disabled
    QPointer<QWidget> title;              // the bar takes it
    QList<QPointer<QWidget>> trailing;    // the bar takes them
    // Where the drag area sends its window requests; none: no drag area.
    Messenger* messenger = nullptr;
};

class WorkbenchTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kWindowButtons = 90;

    explicit WorkbenchTitleBar(WorkbenchTitleBarInputs inputs, QWidget* parent = nullptr);
    void setInputs(WorkbenchTitleBarInputs inputs);

    WorkbenchBarButton* backButton() const { return m_back; }
    WorkbenchBarButton* forwardButton() const { return m_forward; }
    WorkbenchBarButton* sidebarButton() const { return m_sidebar; }
    QRect dividerRect() const;
    QWidget* dragArea() const { return m_drag; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    WorkbenchTitleBarInputs m_in;
    QWidget* m_drag = nullptr;
    WorkbenchBarButton* m_back;
    WorkbenchBarButton* m_forward;
    WorkbenchBarButton* m_sidebar;
};

}  // namespace kelto
