#pragma once

// The interface's one blur: three box passes each way, which approximate a
// Gaussian of the given sigma. Used by shadows and by the focus effect.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <vector>

namespace kelto::blur {

// How far a blur of `sigma` reaches beyond what it blurs: three sigma.
int reachFor(double sigma);
// The radius of the box passes for `sigma`; 0 leaves the image as it is.
int boxRadiusFor(double sigma);
// The passes' working rows, which a caller that blurs every frame keeps:
// made afresh, large ones cost a frame their first touch.
struct Scratch {
    std::vector<quint16> sums;
    std::vector<uchar> copy;
    std::vector<uchar> out;
    std::vector<uchar> turned;
};

// Blurs an 8-bit alpha image or a premultiplied ARGB32 image in place.
void gaussian(QImage& image, double sigma);
// The same, working in `scratch` (grown as needed, never shrunk).
void gaussian(QImage& image, double sigma, Scratch& scratch);
// The same, but only as far as the pixels inside `keep` need: they come out
// as blurring the whole image gives them; pixels outside it, up to three
// box radii away, may not, and those farther are left as they are.
void gaussianWithin(QImage& image, double sigma, const QRect& keep, Scratch& scratch);
// The same for a premultiplied ARGB32 image painted in one colour (text in
// one ink): only its alpha is blurred, a quarter of the work, and the
// pixels are that colour at the blurred alpha.
void gaussianOfOneColour(QImage& image, double sigma, QColor colour);

// Draws `layer` (premultiplied ARGB32), enlarged `factor` times with smooth
// scaling from `corner`, as drawing it whole would, but only over its
// tiles that hold anything: a blurred layer of small things is mostly
// clear, and an enlarged draw of the clear parts cost the whole area.
void drawEnlarged(QPainter& painter, const QImage& layer, QPointF corner, double factor);

}  // namespace kelto::blur
