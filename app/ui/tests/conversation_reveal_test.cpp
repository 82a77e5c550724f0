#include "app/ui/conversation_reveal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto {
namespace {

TEST(ConversationReveal, EaseIsCubicInAndOut) {
    EXPECT_EQ(conversationEase(-1), 0.0);
    EXPECT_EQ(conversationEase(0.25), 4 * 0.25 * 0.25 * 0.25);
    EXPECT_EQ(conversationEase(0.5), 0.5);
    EXPECT_DOUBLE_EQ(conversationEase(0.75), 1 - 0.125 / 2);
    EXPECT_EQ(conversationEase(2), 1.0);
}

TEST(ConversationReveal, OpeningGrowsLopsidedToACircleAroundTheCorners) {
    const QSizeF size(800, 600);
    const double R = 500 + 12;
    const QPointF c(400, 300);
    auto radiusAt = [&](const QPainterPath& path, int i) {
        const QPointF p = path.elementAt(i);
        return std::hypot(p.x() - c.x(), p.y() - c.y());
    };
    // At the start every point is the centre.
    const QPainterPath start = conversationRevealPath(size, 0);
    EXPECT_EQ(start.boundingRect(), QRectF(c, QSizeF(0, 0)));

    // Half-way: full eased radius toward the upper right (point 0), the
    // largest lag (0.28 × sin(π/2) / π) toward the lower left (point 90).
    const QPainterPath half = conversationRevealPath(size, 0.5);
    ASSERT_EQ(half.elementCount(), 181);  // the last point closes the figure
    EXPECT_NEAR(radiusAt(half, 0), 0.5 * R, 1e-9);
    EXPECT_NEAR(radiusAt(half, 90), conversationEase(0.5 - 0.28 / M_PI) * R, 1e-9);
    EXPECT_LT(radiusAt(half, 90), radiusAt(half, 45));
    EXPECT_NEAR(half.elementAt(0).x, half.elementAt(180).x, 1e-9);

    // Nearly done: a circle round the centre whose radius clears the corners.
    const QPainterPath late = conversationRevealPath(size, 0.999);
    for (int i = 0; i <= 180; i += 30) EXPECT_GT(radiusAt(late, i), 500) << i;
    EXPECT_EQ(conversationRevealPath(size, 1).boundingRect(), QRectF(0, 0, 800, 600));
}

}  // namespace
}  // namespace kelto
