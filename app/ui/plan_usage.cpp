/*
 * Turns usage counts into a bounded share and a whole percentage.
 */
#include "app/ui/plan_usage.h"

#include <algorithm>
#include <cmath>

namespace kelto {

double PlanUsageWindow::progress() const {
    if (limit <= 0) return 0.0;
    // Use beyond the limit stays at full: 150 of 100 gives 1.0, hence 100 %.
    return std::clamp(double(used) / double(limit), 0.0, 1.0);
}

int PlanUsageWindow::percent() const { return int(std::round(progress() * 100.0)); }

std::optional<PlanUsage> PlanUsage::create(const QString& planLabel, const QList<PlanUsageWindow>& windows) {
    if (windows.isEmpty()) return std::nullopt;
    return PlanUsage(planLabel, windows);
}

}  // namespace kelto
