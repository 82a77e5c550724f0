/*
 * Sizes table columns in two steps: the measurements of a column's cells are reduced to a minimum
 * and a clamped weight, then the columns divide the available width by weight, with those that
 * would fall short held at their minimum.
 */
#include "app/conversation/content_weighted_column_width.h"

#include <algorithm>
#include <numeric>

namespace kelto {

ContentWeightedColumnWidth ContentWeightedColumnWidth::of(const std::vector<double>& cellMinWidths,
                                                          const std::vector<double>& cellMaxWidths) {
    ContentWeightedColumnWidth c;
    for (double w : cellMinWidths) c.minIntrinsic = std::max(c.minIntrinsic, w);
    c.maxIntrinsic = c.minIntrinsic;
    double widest = 0;
    for (double w : cellMaxWidths) widest = std::max(widest, w);
    c.flex = std::clamp(widest, 56.0, 520.0);
    return c;
}

std::vector<double> ContentWeightedColumnWidth::widths(const std::vector<ContentWeightedColumnWidth>& columns,
                                                       double available) {
    const size_t n = columns.size();
    std::vector<double> out(n, 0);
    std::vector<bool> fixed(n, false);
    // Columns whose share falls below their minimum keep the minimum; the
    // others share what is left, until no share falls short.
    for (;;) {
        // Each pass recounts from the full width. With minimums 100 and 50, flexes 56 and 504 and
        // 560 available, the first pass gives 56 and 504; the first column is then held at 100 and
        // the second gets 460.
        double left = available, flex = 0;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i])
                left -= columns[i].minIntrinsic;
            else
                flex += columns[i].flex;
        }
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) {
                out[i] = columns[i].minIntrinsic;
                continue;
            }
            out[i] = flex > 0 ? std::max(0.0, left) * columns[i].flex / flex : 0;
            if (out[i] < columns[i].minIntrinsic) {
                fixed[i] = true;
                changed = true;
            }
        }
        // A pass that changes something holds at least one more column, so the loop ends after at
        // most n + 1 passes.
        if (!changed) break;
    }
    return out;
}

}  // namespace kelto
