#include "app/ui/views/kelto_blur.h"

#include <cmath>
#include <vector>

namespace kelto::blur {

namespace {

// One box-blur pass over the rows (or columns) of one byte channel.
void boxPass(QImage& image, int radius, bool columns, int channel, int bytesPerPixel) {
    if (radius <= 0) return;
    const int w = image.width(), h = image.height();
    const int lines = columns ? w : h, len = columns ? h : w;
    std::vector<uchar> line(len);
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& {
            return columns ? image.scanLine(i)[l * bytesPerPixel + channel]
                           : image.scanLine(l)[i * bytesPerPixel + channel];
        };
        for (int i = 0; i < len; ++i) line[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < len) ? line[i] : 0;
        for (int i = 0; i < len; ++i) {
            at(i) = uchar((sum + span / 2) / span);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[out];
            if (in < len) sum += line[in];
        }
    }
}

}  // namespace

int reachFor(double sigma) { return int(std::ceil(3 * sigma)); }

void gaussian(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    const bool alpha = image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8;
    if (!alpha && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int bytesPerPixel = alpha ? 1 : 4;
    const int box = int(std::floor((std::sqrt(4 * sigma * sigma + 1) - 1) / 2 + 0.5));
    for (int channel = 0; channel < bytesPerPixel; ++channel) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(image, box, false, channel, bytesPerPixel);
            boxPass(image, box, true, channel, bytesPerPixel);
        }
    }
}

}  // namespace kelto::blur
