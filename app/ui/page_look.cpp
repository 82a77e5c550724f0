/*
 * Chooses how one page gives way to another and computes the look at each animation value. The two
 * page keys select a motion, which sets the durations, the exit target and the enter look;
 * currentPageLook then picks between the exit blend and the enter look. The inspector reveal has
 * its own separate curve, shift and pointer threshold.
 */
#include "app/ui/page_look.h"

#include <algorithm>

namespace kelto {

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QStringView headOf(QStringView key) {
    // "chat-12" and "chat-7" both give "chat"; a key without a dash is its own head.
    const qsizetype dash = key.indexOf(u'-');
    return dash < 0 ? key : key.left(dash);
}

}  // namespace

PageLook lerpPageLook(const PageLook& a, const PageLook& b, double t) {
    return {lerp(a.contentOpacity, b.contentOpacity, t), lerp(a.contentOffset, b.contentOffset, t),
            lerp(a.pageOpacity, b.pageOpacity, t), lerp(a.pageOffset, b.pageOffset, t),
            lerp(a.pageScale, b.pageScale, t)};
}

PageMotion pageMotionBetween(QStringView fromKey, QStringView toKey) {
    const QStringView from = headOf(fromKey);
    const QStringView to = headOf(toKey);
    // This test must come before the equality test, which would otherwise call two chats siblings.
    if (from == u"chat" && to == u"chat") return PageMotion::conversation;
    if (from == to) return PageMotion::sibling;
    return PageMotion::section;
}

namespace pagemotion {

int exitMs(PageMotion motion) { return motion == PageMotion::conversation ? 90 : 110; }

int enterMs(PageMotion motion) {
    switch (motion) {
        case PageMotion::section: return 340;
        case PageMotion::sibling: return 280;
        case PageMotion::conversation: return 260;
    }
    return 340;
}

}  // namespace pagemotion

PageLook exitTarget(PageMotion motion) {
    switch (motion) {
        case PageMotion::section: return {1, 0, 0, 0, 0.996};
        case PageMotion::sibling: return {1, 0, 0, 0, 1};
        // A conversation change fades the content and keeps the page itself opaque; the other
        // motions fade the whole page.
        case PageMotion::conversation: return {0, 0, 1, 0, 1};
    }
    return PageLook::identity();
}

PageLook enterLook(PageMotion motion, double v) {
    v = std::clamp(v, 0.0, 1.0);
    const double e = pagemotion::kEnterCurve.transform(v);
    PageLook look;
    switch (motion) {
        case PageMotion::section:
            // The fade ends at 55 % of the run, while offset and scale keep settling until v = 1.
            look.pageOpacity = motion::kEaseOutCubic.transform(std::clamp(v / 0.55, 0.0, 1.0));
            look.pageOffset = (1 - e) * 4;
            look.pageScale = 0.988 + (1 - 0.988) * e;
            break;
        case PageMotion::sibling:
            look.pageOpacity = motion::kEaseOutCubic.transform(std::clamp(v / 0.55, 0.0, 1.0));
            look.pageOffset = (1 - e) * 3;
            break;
        case PageMotion::conversation:
            // Page fields stay at their defaults here, matching the exit target that leaves the
            // page in place.
            look.contentOpacity = motion::kEaseOutCubic.transform(std::clamp(v / 0.65, 0.0, 1.0));
            look.contentOffset = (1 - e) * 3;
            break;
    }
    return look;
}

PageLook currentPageLook(bool reduceMotion, bool exiting, const PageLook& exitLook, PageMotion motion, double value) {
    if (reduceMotion) return PageLook::identity();
    if (exiting) {
        // The value falls from 1 to 0 during an exit, so e starts at 0 and the blend begins
        // exactly at the captured look.
        const double e = pagemotion::kExitCurve.transform(1 - value);
        return lerpPageLook(exitLook, exitTarget(motion), e);
    }
    return enterLook(motion, value);
}

namespace inspectorreveal {

double progress(double value, bool reverseCurve) {
    value = std::clamp(value, 0.0, 1.0);
    // Flipping the curve makes a closing run, with value falling from 1, start fast and settle
    // slowly just as an opening one does.
    return reverseCurve ? 1 - kCurve.transform(1 - value) : kCurve.transform(value);
}

double shift(double t) { return (1 - t) * kShift; }

bool takesPointer(double t) { return t >= kPointerThreshold; }

}  // namespace inspectorreveal

}  // namespace kelto
