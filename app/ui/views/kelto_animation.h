#pragma once

// A value from 0 to 1 that changes over time and says so: what a view that
// follows an animation listens to, whether the animation is a controller of
// its own or derived from one.

#include <QObject>

namespace kelto {

class KeltoAnimation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual double value() const = 0;

signals:
    // On every tick and every jump.
    void valueChanged(double value);
};

}  // namespace kelto
