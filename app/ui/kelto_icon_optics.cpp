/*
 * Keeps a scale and an offset for certain icons in a table built on first use and shared from then
 * on.
 */
#include "app/ui/kelto_icon_optics.h"

namespace kelto {

const QHash<IconGlyph, KeltoOptic>& KeltoIconOptics::table() {
    static const QHash<IconGlyph, KeltoOptic> optics = [] {
        QHash<IconGlyph, KeltoOptic> t;
        auto add = [&t](char32_t cp, double scale, double dx, double dy) {
            // The key includes the font family, so the same code point in another font does not
            // find this entry.
            t.insert(IconGlyph::lucide(cp), {scale, dx, dy});
        };
        add(0xE151, 1.06, 0, 0);
        add(0xE048, 1.0, 0.03, 0);
        add(0xE09A, 1.06, 0, 0);
        add(0xE1FF, 1.04, 0, 0);
        add(0xE3C6, 0.96, 0, 0);
        add(0xE0A9, 0.96, 0, 0);
        add(0xE093, 1.08, 0, 0);
        add(0xE2A5, 1.06, 0.05, -0.05);
        add(0xE37F, 1.08, 0, 0);
        add(0xE118, 1.06, 0, 0);
        add(0xE0A1, 1.0, 0, -0.024);
        add(0xE259, 1.06, 0, 0.03);
        add(0xE1BF, 1.06, 0, 0.023);
        add(0xE0BA, 1.06, 0, 0);
        add(0xE12D, 1.03, 0, 0);
        add(0xE041, 1.0, 0, 0.028);
        return t;
    }();
    return optics;
}

// An icon without an entry gets a default-constructed optic, so callers need no check.
KeltoOptic KeltoIconOptics::of(const IconGlyph& icon) { return table().value(icon, KeltoOptic{}); }

}  // namespace kelto
