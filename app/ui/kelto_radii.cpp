/*
 * Shrinks the 24-pixel corner by the inset, stopping at zero: 18 gives 6.
 */
#include "app/ui/kelto_radii.h"

#include <algorithm>

namespace kelto {

double KeltoRadii::radiusForAppWindowInset(double inset) { return std::clamp(24.0 - inset, 0.0, 24.0); }

}  // namespace kelto
