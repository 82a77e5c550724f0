#pragma once

// Table columns of answers: each column's minimum and maximum width is the
// longest unbreakable run of its cells, its flex the widest cell on one line
// clamped to 56..520. The free width is shared in proportion to the flex, so
// a column of short labels does not starve a column of sentences, and no
// column shrinks below its longest word.

#include <vector>

namespace kelto {

struct ContentWeightedColumnWidth {
    double minIntrinsic = 0;  // = maxIntrinsic
    double maxIntrinsic = 0;
    double flex = 56;

    // From the cells' longest words and their widths on one line.
    static ContentWeightedColumnWidth of(const std::vector<double>& cellMinWidths,
                                         const std::vector<double>& cellMaxWidths);
    // The widths of `columns` in `available`: proportional to the flex, no
    // column below its minimum (the table is wider than `available` when the
    // minimums do not fit).
    static std::vector<double> widths(const std::vector<ContentWeightedColumnWidth>& columns, double available);
};

}  // namespace kelto
