/*
 * Names the navigation glyphs and turns each into an icon by using its enumerator value as an
 * index.
 */
#pragma once

// The named navigation glyphs.

#include "app/ui/icon_glyph.h"

#include <array>

namespace kelto {

enum class KeltoGlyph {
    search,
    skills,
    automation,
    settings,
    account,
    appearance,
    permissions,
    model,
    memory,
    shortcuts,
    about,
    folder,
    back,
    edit,
    compose,
    archive,
    trash,
    close
};

// A new glyph also needs a place here and a higher size; a list that is too short compiles, its
// tail filled with `search`.
inline constexpr std::array<KeltoGlyph, 18> kAllKeltoGlyphs = {
    KeltoGlyph::search,  KeltoGlyph::skills,     KeltoGlyph::automation,  KeltoGlyph::settings,
    KeltoGlyph::account, KeltoGlyph::appearance, KeltoGlyph::permissions, KeltoGlyph::model,
    KeltoGlyph::memory,  KeltoGlyph::shortcuts,  KeltoGlyph::about,       KeltoGlyph::folder,
    KeltoGlyph::back,    KeltoGlyph::edit,       KeltoGlyph::compose,     KeltoGlyph::archive,
    KeltoGlyph::trash,   KeltoGlyph::close};

inline IconGlyph iconOf(KeltoGlyph glyph) {
    // Same order as the enum: `back` has the value 12 and so takes 0xE048.
    static constexpr char32_t codePoints[] = {0xE151, 0xE29C, 0xE304, 0xE154, 0xE462, 0xE1DD, 0xE1FF, 0xE0A9, 0xE3C6,
                                              0xE09A, 0xE0F9, 0xE0D7, 0xE048, 0xE1F9, 0xE172, 0xE041, 0xE18E, 0xE1B2};
    return IconGlyph::lucide(codePoints[size_t(glyph)]);
}

}  // namespace kelto
