/*
 * Gives the workbench's icons compile-time names, so drawing code refers to a name and the glyph
 * number stands in one place. Each constant hands one number to IconGlyph::lucide, and nothing
 * here checks that the number matches the name.
 */
#pragma once

// The line glyphs of the workbench's own surfaces.

#include "app/ui/icon_glyph.h"

namespace kelto::wbglyph {

// These are inline so that every source file including this header shares one object per glyph; a
// plain const at namespace scope would give each its own copy. To change an icon everywhere,
// change its number here; a new icon needs a line of the same form.
inline const IconGlyph kPackage = IconGlyph::lucide(0xE129);
inline const IconGlyph kCompass = IconGlyph::lucide(0xE09B);
inline const IconGlyph kPlug = IconGlyph::lucide(0xE37F);
inline const IconGlyph kBell = IconGlyph::lucide(0xE059);
inline const IconGlyph kSearch = IconGlyph::lucide(0xE151);
inline const IconGlyph kClose = IconGlyph::lucide(0xE1B2);
inline const IconGlyph kChevronDown = IconGlyph::lucide(0xE06D);
inline const IconGlyph kChevronRight = IconGlyph::lucide(0xE06F);
inline const IconGlyph kChevronUp = IconGlyph::lucide(0xE070);
inline const IconGlyph kArrowLeft = IconGlyph::lucide(0xE048);
inline const IconGlyph kArrowRight = IconGlyph::lucide(0xE049);
inline const IconGlyph kPanelLeft = IconGlyph::lucide(0xE12A);
inline const IconGlyph kPin = IconGlyph::lucide(0xE259);
inline const IconGlyph kEllipsis = IconGlyph::lucide(0xE0B6);
inline const IconGlyph kCompose = IconGlyph::lucide(0xE172);
inline const IconGlyph kFileEdit = IconGlyph::lucide(0xE31F);
inline const IconGlyph kArchive = IconGlyph::lucide(0xE041);
inline const IconGlyph kTrash = IconGlyph::lucide(0xE18E);
inline const IconGlyph kInfo = IconGlyph::lucide(0xE0F9);
inline const IconGlyph kTriangleAlert = IconGlyph::lucide(0xE193);
inline const IconGlyph kOctagonAlert = IconGlyph::lucide(0xE127);
inline const IconGlyph kGauge = IconGlyph::lucide(0xE1BF);
inline const IconGlyph kHourglass = IconGlyph::lucide(0xE296);
inline const IconGlyph kFolder = IconGlyph::lucide(0xE0D7);
inline const IconGlyph kPlus = IconGlyph::lucide(0xE13D);
inline const IconGlyph kChatPlus = IconGlyph::lucide(0xE40C);

}  // namespace kelto::wbglyph
