#pragma once

// One look animation on a widget's motion effect, on the clock's frame
// ticks: `look(t)` for eased t from 0 to 1 over `ms`, then `done`.

#include <functional>

#include "app/ui/views/kelto_motion_effect.h"

class QWidget;

namespace kelto::wbmotion {

// The animation lives as a child of `widget` and goes with it.
void run(QWidget* widget, int ms, std::function<KeltoMotionEffect::Look(double t)> look,
         std::function<void()> done = nullptr);

}  // namespace kelto::wbmotion
