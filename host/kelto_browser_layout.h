#pragma once

// Where the page layer lies and how a tab fills it: readers for "layout"
// and "emulate", and the frame of an emulated width.

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

#include "engine/json.h"

namespace kelto::browserlayout {

struct Placement {
    QRect frame;
    // Both sides above one point: only then does the layer move.
    bool sized = false;
    bool visible = false;
    bool animate = false;
    QList<QRect> exclusions;
};

// Halves away from zero.
int roundPixel(double value);
// "x", "y", "w", "h" (negative sizes become 0), "visible", "animate",
// "exclusions".
Placement read(const Json& arguments);
// Entries of exactly four numbers; none at all when any entry is not a list
// of numbers.
QList<QRect> readExclusions(const Json* exclusions);
// The tab's frame on a layer of `layer`: centred at the emulated width when
// that is narrower than the layer, else the whole layer.
QRect tabFrame(const QSize& layer, std::optional<double> emulatedWidth);

}  // namespace kelto::browserlayout
