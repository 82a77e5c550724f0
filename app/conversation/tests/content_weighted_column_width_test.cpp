#include <gtest/gtest.h>

#include "app/conversation/content_weighted_column_width.h"

namespace kelto {
namespace {

using C = ContentWeightedColumnWidth;

TEST(ContentWeightedColumnWidth, Intrinsics) {
    const C c = C::of({30, 80, 12}, {40, 900, 12});
    EXPECT_EQ(c.minIntrinsic, 80);
    EXPECT_EQ(c.maxIntrinsic, 80);
    EXPECT_EQ(c.flex, 520);                // clamped above
    EXPECT_EQ(C::of({5}, {20}).flex, 56);  // and below
    EXPECT_EQ(C::of({5}, {300}).flex, 300);
}

TEST(ContentWeightedColumnWidth, SharesTheWidth) {
    // Labels (flex 56) beside sentences (flex 520) share in proportion.
    const std::vector<C> cols = {C::of({40}, {50}), C::of({70}, {2000})};
    const std::vector<double> w = C::widths(cols, 576);
    EXPECT_DOUBLE_EQ(w[0], 56);
    EXPECT_DOUBLE_EQ(w[1], 520);
    // A column whose share is below its longest word keeps the word; the
    // other takes the rest.
    const std::vector<double> narrow = C::widths(cols, 300);
    EXPECT_DOUBLE_EQ(narrow[0], 40);
    EXPECT_DOUBLE_EQ(narrow[1], 260);
    // Minimums that do not fit make the table wider than the room.
    const std::vector<double> tight = C::widths(cols, 50);
    EXPECT_DOUBLE_EQ(tight[0], 40);
    EXPECT_DOUBLE_EQ(tight[1], 70);
    EXPECT_TRUE(C::widths({}, 100).empty());
}

}  // namespace
}  // namespace kelto
