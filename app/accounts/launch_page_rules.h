#pragma once

// The sign-in launch page and its overlay as plain numbers: the phase, the
// page's geometry, the intro intervals, the leave's sub-phases, the mark's
// glide onto the workbench and the overlay's exit timing.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace kelto::launchpage {

enum class Phase { checking, signIn, waiting, opening, busy };
enum class StepState { done, current, pending };

struct PhaseInputs {
    bool settled = false;
    bool browserSignInPending = false;
    bool submitting = false;
    bool opening = false;
    bool busy = false;
    bool ready = false;
};
// First match wins: not settled, pending, submitting, opening while busy,
// busy, ready, else busy.
Phase phaseOf(const PhaseInputs& in);
// The status dots and step markers pulse except on the plain sign-in form.
bool pulseWanted(Phase phase, bool submitting, bool reduceMotion);

// Below 880 px the page is one column with the brand row in it.
inline constexpr double kNarrowBelow = 880;
bool isNarrow(double width);
// 56 % of the width, to the nearest pixel.
int stageWidth(double width);

struct StageLayout {
    double sloganSize = 0;    // F
    double sloganHeight = 0;  // B
    double sloganTop = 0;     // T
    QRectF quietRect;
    double markSize = 0;  // M
    QPointF markCentre;
};
StageLayout stageLayout(const QSizeF& stage);

struct ColumnLayout {
    double contentWidth = 0;  // C
    double sideMargin = 0;    // S
};
ColumnLayout columnLayout(double availableWidth);

// "v1.0.0_preview", with " · BUILD <id>" unless the id is blank or "local".
QString versionLabel(const QString& buildId);

struct Step {
    QString label;
    StepState state;
};
std::array<Step, 3> steps(bool opening);

// A share of the 900 ms intro, eased out within it.
struct Interval {
    double begin, end;
};
inline constexpr Interval kIntroBrand{0.0, 0.45};
inline constexpr Interval kIntroLineOne{0.08, 0.55};
inline constexpr Interval kIntroLineTwo{0.2, 0.68};
inline constexpr Interval kIntroBody{0.3, 0.78};
inline constexpr Interval kIntroColumn{0.38, 0.88};
inline constexpr Interval kIntroAction{0.48, 1.0};
double introValue(Interval interval, double intro);

// A part that arrives: its opacity and its downward offset.
struct Look {
    double opacity = 1;
    double dy = 0;
};
Look arrive(double value, double rise);
// A part that leaves over [a, b] of the leave, rising as it fades.
Look leaveLook(double leave, double a, double b, double rise);

// The mark's flight onto the workbench's anchor, measured once per leave.
struct Glide {
    QPointF pivot;  // from the mark box's top-left
    double scale = 1;
    QPointF delta;
};
// The mark is drawn at the box's width ÷ 0.52, moved down by 1.6 % of that.
inline constexpr double kMarkBoxShare = 0.52;
inline constexpr double kMarkDrop = 0.016;
QPointF markVisualCentre(const QRectF& markBox);
// None without an anchor or a mark box, or under reduced motion.
std::optional<Glide> measureGlide(const std::optional<QRectF>& anchor, const std::optional<QRectF>& markBox,
                                  bool reduceMotion);
struct MarkLook {
    double opacity = 1;
    double scale = 1;  // about the glide's pivot
    QPointF offset;    // after scaling
};
// Without a glide the mark fades over the first 30 % of the leave; with one
// it flies between 10 % and 85 % and fades over the last 12 %.
MarkLook markLook(double leave, const std::optional<Glide>& glide);
// The workbench's own mark stays covered until 88 %.
inline constexpr double kUncoverAt = 0.88;

// The overlay: a share of its exit that pauses at 0 for the first `from`.
double leaveProgressValue(double exit, double from);
struct LeavePlan {
    double from = 0;     // the leave's start within the exit
    int durationMs = 0;  // the exit's duration
    double startAt = 0;  // the exit runs forward from here
};
// A fresh leave waits one 16 ms frame first; a resumed one goes on from
// where it stands.
LeavePlan leavePlan(double currentLeave, bool reduceMotion);
// How long the exit takes to rewind from `leave`.
int rewindMs(double leave, bool reduceMotion);

}  // namespace kelto::launchpage
