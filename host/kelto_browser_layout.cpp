/*
 * Turns the arguments of a layout call into whole-pixel geometry and works out where a tab lies on
 * its layer. Fractional coordinates go through roundPixel, so the frame, the exclusions and the
 * tab's frame round alike. No state is kept between calls.
 */
#include "host/kelto_browser_layout.h"

#include <cmath>

#include "engine/json_read.h"

namespace kelto::browserlayout {

int roundPixel(double value) {
    // std::round rounds halves away from zero.
    return int(std::round(value));
}

QList<QRect> readExclusions(const Json* exclusions) {
    QList<QRect> rects;
    if (!exclusions || !exclusions->is_array()) return rects;
    for (const Json& entry : *exclusions) {
        // This pass ends before a rectangle is built, so one bad entry empties the whole list,
        // while a wrong count only drops its own entry below: [[0,0,10,10],[1,2]] gives one
        // rectangle, [[0,0,10,10],["a"]] none.
        if (!entry.is_array()) return {};
        for (const Json& n : entry) {
            if (!n.is_number()) return {};
        }
    }
    for (const Json& entry : *exclusions) {
        if (entry.size() != 4) continue;
        rects.append(QRect(roundPixel(entry[0].get<double>()), roundPixel(entry[1].get<double>()),
                           roundPixel(entry[2].get<double>()), roundPixel(entry[3].get<double>())));
    }
    return rects;
}

Placement read(const Json& arguments) {
    auto number = [&](const char* key) { return jsonread::number(arguments, key, 0.0); };
    Placement placement;
    placement.frame = QRect(roundPixel(number("x")), roundPixel(number("y")), roundPixel(std::max(0.0, number("w"))),
                            roundPixel(std::max(0.0, number("h"))));
    // Tested before rounding: a width of 1.2 passes although the frame's width becomes 1.
    placement.sized = number("w") > 1 && number("h") > 1;
    placement.visible = jsonread::boolean(arguments, "visible", false);
    placement.animate = jsonread::boolean(arguments, "animate", false);
    placement.exclusions = readExclusions(jsonread::member(arguments, "exclusions"));
    return placement;
}

QRect tabFrame(const QSize& layer, std::optional<double> emulatedWidth) {
    if (emulatedWidth && *emulatedWidth < layer.width()) {
        const int width = roundPixel(*emulatedWidth);
        // A tab of 375 on a layer of 1000 starts at 312.5, rounded to 313.
        return QRect(roundPixel((layer.width() - *emulatedWidth) * 0.5), 0, width, layer.height());
    }
    return QRect(QPoint(0, 0), layer);
}

}  // namespace kelto::browserlayout
