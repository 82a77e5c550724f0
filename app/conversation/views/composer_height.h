#pragma once

// The composer box's height for a draft: fixed bands for the chosen skills,
// the attachments and the control row, the text between 22 and 142 (laid
// out in the composer's style, 13 px with lines of 13 × 1.4), within a
// floor and a cap. The workspace reserves the composer's room with it.

#include <QString>

#include <optional>

#include "app/ui/views/kelto_theme.h"

namespace kelto {

// The composer's text style, shared by the field and the measurement.
inline constexpr KeltoTextStyle kComposerTextStyle{13, 400, 1.4};

inline constexpr double kComposerTextMin = 22;
inline constexpr double kComposerTextMax = 142;

// `text`: the draft (measured when it holds any character, spaces too);
// `hint`: measured instead while it is empty (none: S::inputHint());
// `textScale`: the ambient text scaling; `width`: the box's width;
// `reserved`: the room kept for the trailing buttons (152 beside the
// running pair, else 40).
double composerHeightForText(const QString& text, bool hasAttachments, bool hasSkills,
                             const std::optional<QString>& hint, double textScale, double width, double reserved);

// The laid-out height of `text` at `width`, stopping once it passes `cap`.
double composerTextHeight(const QString& text, double textScale, double width, double cap);

}  // namespace kelto
