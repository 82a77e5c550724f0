#pragma once
// The start-up steps this program passes to its main window.

#include "host/main_flutter_window.h"

namespace kelto {

MainFlutterWindow::Steps keltoStartupSteps();

}  // namespace kelto
