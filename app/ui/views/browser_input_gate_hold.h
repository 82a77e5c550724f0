#pragma once

// How many interface layers currently cover the browser pages. The browser
// input gate keeps pointer and key input off the pages while it is held.

#include <QObject>

namespace kelto {

class BrowserInputGateHold : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application's one gate hold, which the browser input gate watches.
    static BrowserInputGateHold& instance();

    void hold();
    // A release without a matching hold is ignored.
    void release();
    int holds() const { return m_holds; }
    bool isHeld() const { return m_holds > 0; }

signals:
    void heldChanged(bool held);

private:
    int m_holds = 0;
};

}  // namespace kelto
