#pragma once

// Counts a window's update requests, each of which paints and flushes its
// backing store: benches install it as an event filter to see frames end.

#include <QEvent>
#include <QObject>

namespace kelto::test {

class FlushWatch : public QObject {
public:
    int flushes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++flushes;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace kelto::test
