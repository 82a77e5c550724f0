#pragma once

// Per-glyph optical corrections: some Lucide glyphs look too small, too large
// or off centre next to their neighbours at small sizes.

#include "app/ui/icon_glyph.h"

#include <QHash>

namespace kelto {

struct KeltoOptic {
    double scale = 1.0;
    double dx = 0;  // fraction of the icon size, positive to the right
    double dy = 0;  // fraction of the icon size, positive downward

    friend bool operator==(const KeltoOptic&, const KeltoOptic&) = default;
};

class KeltoIconOptics {
public:
    static KeltoOptic of(const IconGlyph& icon);
    static const QHash<IconGlyph, KeltoOptic>& table();
};

}  // namespace kelto
