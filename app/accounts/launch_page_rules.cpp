/*
 * Turns the launch page's state, sizes and animation progress into plain values, with free
 * functions that keep no state. phaseOf yields the phase that pulseWanted takes. For the leave,
 * leavePlan gives the exit's start and the share of it that waits, leaveProgressValue turns the
 * exit into a leave progress from 0 to 1, and leaveLook and markLook turn that progress into
 * opacity and offset. measureGlide supplies the glide markLook follows.
 */
#include "app/accounts/launch_page_rules.h"

#include "app/ui/build_info.h"
#include "app/ui/mist_frame.h"
#include "app/ui/motion_curves.h"

#include <algorithm>
#include <cmath>

namespace kelto::launchpage {

Phase phaseOf(const PhaseInputs& in) {
    if (!in.settled) return Phase::checking;
    if (in.browserSignInPending) return Phase::waiting;
    if (in.submitting) return Phase::signIn;
    if (in.opening && in.busy) return Phase::opening;
    if (in.busy) return Phase::busy;
    if (in.ready) return Phase::signIn;
    return Phase::busy;
}

bool pulseWanted(Phase phase, bool submitting, bool reduceMotion) {
    return !((phase == Phase::signIn && !submitting) || reduceMotion);
}

bool isNarrow(double width) { return width < kNarrowBelow; }

int stageWidth(double width) { return int(std::lround(width * 0.56)); }

StageLayout stageLayout(const QSizeF& stage) {
    const double W = stage.width(), H = stage.height();
    StageLayout l;
    // For a 1000 by 800 stage the size is 82 held to 72, the height 255.76 and the top 452.24. The
    // mark is 152 wide, and its centre sits at y 238.64 rather than 296, because the second bound
    // keeps it above the slogan.
    l.sloganSize = std::clamp(0.082 * W, 40.0, 72.0);
    l.sloganHeight = 2 * 1.14 * l.sloganSize + 91.6;
    l.sloganTop = H - 64 - l.sloganHeight - 28;
    l.quietRect = QRectF(QPointF(64, l.sloganTop), QPointF(W - 12, H - 48));
    l.markSize = 0.19 * std::min(W, H);
    l.markCentre = QPointF(0.6 * W, std::min(0.37 * H, l.sloganTop - 16 - 1.3 * l.markSize));
    return l;
}

ColumnLayout columnLayout(double availableWidth) {
    // 360 gives a column of 296 with margins of 32; from 384 upwards the column stays at 320.
    const double c = std::min(320.0, availableWidth - 64);
    return {c, (availableWidth - c) / 2};
}

QString versionLabel(const QString& buildId) {
    const QString id = buildId.trimmed();
    const QString version = QString::fromLatin1(kKeltoVersion);
    if (id.isEmpty() || id == QLatin1String("local")) return QStringLiteral("v") + version;
    return QStringLiteral("v") + version + QStringLiteral(" · BUILD ") + id;
}

std::array<Step, 3> steps(bool opening) {
    const QString first = QStringLiteral("已在浏览器打开 ZEMTREL 授权页");
    if (opening)
        return {{{first, StepState::done},
                 {QStringLiteral("已授权访问"), StepState::done},
                 {QStringLiteral("正在打开你的工作区…"), StepState::current}}};
    return {{{first, StepState::done},
             {QStringLiteral("在授权页点击「授权访问」"), StepState::current},
             {QStringLiteral("回到这里，Kelto 会自动继续"), StepState::pending}}};
}

double introValue(Interval interval, double intro) {
    // The interval's end must lie after its begin, or this divides by zero. An intro of 0.54
    // within 0.3 to 0.78 gives 0.5 before easing.
    const double local = std::clamp((intro - interval.begin) / (interval.end - interval.begin), 0.0, 1.0);
    return motion::kEaseOutCubic.transform(local);
}

Look arrive(double value, double rise) { return {value, rise * (1 - value)}; }

Look leaveLook(double leave, double a, double b, double rise) {
    const double q = launchLeaveProgress(leave, a, b);
    if (q <= 0) return {};
    return {1 - q, -rise * q};
}

QPointF markVisualCentre(const QRectF& markBox) {
    const double s = markBox.width() / kMarkBoxShare;
    return markBox.center() + QPointF(0, kMarkDrop * s);
}

std::optional<Glide> measureGlide(const std::optional<QRectF>& anchor, const std::optional<QRectF>& markBox,
                                  bool reduceMotion) {
    if (!anchor || !markBox || reduceMotion) return std::nullopt;
    const double s = markBox->width() / kMarkBoxShare;
    const QPointF c = markVisualCentre(*markBox);
    // A box 52 wide means a mark drawn at 100, so an anchor 25 wide gives a scale of 0.25.
    return Glide{c - markBox->topLeft(), anchor->width() / s, anchor->center() - c};
}

MarkLook markLook(double leave, const std::optional<Glide>& glide) {
    if (leave <= 0) return {};
    if (!glide) return {1 - launchLeaveProgress(leave, 0.0, 0.3), 1, QPointF()};
    const double t = launchLeaveProgress(leave, 0.1, 0.85);
    return {1 - launchLeaveProgress(leave, kUncoverAt, 1.0), 1 + (glide->scale - 1) * t, glide->delta * t};
}

double leaveProgressValue(double exit, double from) {
    if (from >= 1) return 0;
    return std::clamp((exit - from) / (1 - from), 0.0, 1.0);
}

LeavePlan leavePlan(double currentLeave, bool reduceMotion) {
    const int duration = reduceMotion ? 100 : 240;
    // A resumed leave has no waiting share, so leaveProgressValue returns the exit unchanged and
    // the page goes on without a jump.
    if (currentLeave > 0) return {0, duration, currentLeave};
    constexpr int kLeadMs = 16;
    const int total = kLeadMs + duration;
    // With 240 ms the total is 256 and the waiting share 16 / 256 = 0.0625.
    return {double(kLeadMs) / total, total, 0};
}

int rewindMs(double leave, bool reduceMotion) { return reduceMotion ? 0 : int(std::lround(520 * leave)); }

}  // namespace kelto::launchpage
