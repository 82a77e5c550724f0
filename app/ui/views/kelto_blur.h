#pragma once

// The interface's one blur: three box passes each way, which approximate a
// Gaussian of the given sigma. Used by shadows and by the focus effect.

#include <QImage>

namespace kelto::blur {

// How far a blur of `sigma` reaches beyond what it blurs: three sigma.
int reachFor(double sigma);
// Blurs an 8-bit alpha image or a premultiplied ARGB32 image in place.
void gaussian(QImage& image, double sigma);

}  // namespace kelto::blur
