#pragma once

// Drops the one expose that follows a window's resize when the window was
// already flushed whole at its new size: Qt's xcb window sends a full-window
// expose after every shrink, and the widget window answers it by sending the
// whole backing store to the X server a second time in the same frame.
//
// An expose is dropped only when it is the first one after the X server's
// size change, the window is mapped and exposed, and the whole window was
// flushed at that size either after the server's change (a resize from the
// window manager paints at once) or before it, if the window only shrank
// (what was sent then lies inside the smaller window). Any other expose,
// and any later one, reaches the window as before.

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;
class QWindow;

namespace kelto {

class ResizeExposeFilter : public QObject {
public:
    // Watches `widget`'s top-level window once it has one; once per window.
    static void install(QWidget* widget);

    int dropped() const { return m_dropped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ResizeExposeFilter(QWidget* topLevel, QWindow* window);

    QPointer<QWidget> m_topLevel;
    QPointer<QWindow> m_window;
    // The size the X server last reported.
    QSize m_serverSize;
    // The size the whole window was last flushed at; invalid while unknown.
    QSize m_flushedSize;
    bool m_flushedAfterServer = false;
    bool m_shrunk = false;
    bool m_candidate = false;
    // The server changed the size under the widget: the widget window
    // paints and flushes while handling that resize.
    bool m_syncFollows = false;
    int m_dropped = 0;
};

}  // namespace kelto
