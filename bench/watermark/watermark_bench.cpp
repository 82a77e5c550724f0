// The blind watermark at 1440 × 900, software raster:
//
// 1. Building the lattice image (1,681 strokes and their dots), as happens
//    once per size, label, colours and pixel ratio. Goal: ≤ 15 ms.
// 2. Its share of a frame that repaints a 600 × 200 region beneath it: the
//    blit of that region of the cached image over a window-sized backing
//    image, clipped as Qt clips an exposed rectangle. Goal: ≤ 0.3 ms.
//
//   build/bin/watermark_bench [pixel ratio]

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/conversation/watermark_lattice.h"

using namespace kelto;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double ratio = argc > 1 ? std::max(1.0, QByteArray(argv[1]).toDouble()) : 1.0;
    const QSize size(1440, 900);
    const QString label = QStringLiteral("machine-account-0042@example.org");
    QColor stroke(0x6B, 0x6F, 0x76);
    stroke.setAlphaF(0.018);
    QColor dot(0x6B, 0x6F, 0x76);
    dot.setAlphaF(0.012);

    std::vector<double> builds;
    QImage image;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        image = renderWatermarkLattice(label, size, stroke, dot, ratio);
        builds.push_back(t.nsecsElapsed() / 1e6);
    }

    QImage backing(QSize(int(size.width() * ratio), int(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    backing.setDevicePixelRatio(ratio);
    backing.fill(Qt::white);
    const QRect region(420, 350, 600, 200);
    std::vector<double> blits;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter painter(&backing);
        painter.setClipRect(region);
        painter.drawImage(region, image, QRectF(region.topLeft() * ratio, region.size() * ratio));
        painter.end();
        blits.push_back(t.nsecsElapsed() / 1e6);
    }
    const double buildMs = median(builds);
    const double blitMs = median(blits);
    std::printf("watermark lattice build %dx%d @%.1fx: median %.2f ms, best %.2f ms (goal <= 15 ms)\n", size.width(),
                size.height(), ratio, buildMs, *std::min_element(builds.begin(), builds.end()));
    std::printf("watermark share of a 600x200 repaint: median %.4f ms, best %.4f ms (goal <= 0.3 ms)\n", blitMs,
                *std::min_element(blits.begin(), blits.end()));
    return buildMs <= 15.0 && blitMs <= 0.3 ? 0 : 1;
}
