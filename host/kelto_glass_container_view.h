#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace kelto {

// The lower layer of the main window's content: it holds the browser pages.
// It takes no pointer input of its own unless the container hands it a point.
class KeltoPageLayerView : public QWidget {
    Q_OBJECT
public:
    explicit KeltoPageLayerView(QWidget* parent = nullptr);

    bool takesPointer() const { return m_takesPointer; }
    void setTakesPointer(bool takes) { m_takesPointer = takes; }
    // The widget under `point` (in this layer's parent's coordinates), or
    // nullptr while the layer does not take the pointer.
    QWidget* hitTest(const QPoint& pointInParent) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_takesPointer = false;
};

// The main window's content: the page layer below and the interface above,
// filling it. The browser host sets where a page may take the pointer.
//
// Qt sends pointer input to the topmost widget under the pointer, which is
// always the interface; so the container watches the pointer events that
// reach the interface and hands those that `hitTest` gives to a page over to
// that page. A press that went to a page keeps the pointer there until every
// button is up, as a press on the interface keeps it there.
class KeltoGlassContainerView : public QWidget {
    Q_OBJECT
public:
    explicit KeltoGlassContainerView(const QRect& frame = QRect(0, 0, 1200, 800), QWidget* parent = nullptr);

    KeltoPageLayerView* pageLayer() const { return m_pageLayer; }

    QRect inputRect() const { return m_inputRect; }
    bool inputEnabled() const { return m_inputEnabled; }
    const QList<QRect>& exclusions() const { return m_exclusions; }
    void setInputRect(const QRect& rect) { m_inputRect = rect; }
    void setInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    void setExclusions(QList<QRect> exclusions) { m_exclusions = std::move(exclusions); }

    // Which widget a pointer event at `point` (container coordinates) goes to:
    // a page widget inside the input area, else the interface on top.
    QWidget* hitTest(const QPoint& point) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isPageWidget(const QWidget* widget) const;
    bool routeMouse(QMouseEvent* event);
    bool routeWheel(QWheelEvent* event);
    bool routeContextMenu(QContextMenuEvent* event);
    // The page widget the rule gives the point to, or null for the interface.
    QWidget* pageAt(const QPointF& global) const;
    void hoverPage(QWidget* page, const QPointF& global, const QPointF& scene);
    void deliver(QWidget* page, QEvent* event);

    KeltoPageLayerView* m_pageLayer;
    QRect m_inputRect;
    bool m_inputEnabled = false;
    QList<QRect> m_exclusions;
    QPointer<QWidget> m_pageGrab;   // took a press; has the pointer until all buttons are up
    QPointer<QWidget> m_pageHover;  // the page widget under the pointer
    bool m_delivering = false;
};

// Puts the interface's root widget into the container above the page layer,
// filling it, and gives it the keyboard focus once shown.
class KeltoGlassViewController {
public:
    KeltoGlassViewController(QWidget* interfaceView, KeltoGlassContainerView* container);

    QWidget* interfaceView() const { return m_interfaceView; }
    KeltoGlassContainerView* container() const { return m_container; }

    void viewDidLoad();
    void viewDidAppear();

private:
    QWidget* m_interfaceView;
    KeltoGlassContainerView* m_container;
};

}  // namespace kelto
