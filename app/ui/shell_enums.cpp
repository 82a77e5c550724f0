/*
 * Converts the shell's enum values to names and a surface word back to a tab, both through tables
 * indexed by enum value.
 */
#include "app/ui/shell_enums.h"

namespace kelto {

namespace {

// Each table must follow its enum's declaration order: AppSection::copilot has value 3 and reads
// entry 3, "copilot". Reordering an enum alone would silently give wrong names.
constexpr std::array<const char*, 6> kSectionNames = {"chat", "skills", "automation", "copilot", "settings", "apps"};
constexpr std::array<const char*, 3> kStateNames = {"pending", "allowed", "denied"};
constexpr std::array<const char*, 8> kTabNames = {"home", "design",  "artifacts", "files",
                                                  "runs", "context", "browser",   "changes"};
constexpr std::array<const char*, 3> kMotionNames = {"section", "sibling", "conversation"};

}  // namespace

QString enumName(AppSection v) { return QLatin1String(kSectionNames[std::size_t(v)]); }
QString enumName(PermissionState v) { return QLatin1String(kStateNames[std::size_t(v)]); }
QString enumName(InspectorTab v) { return QLatin1String(kTabNames[std::size_t(v)]); }
QString enumName(PageMotion v) { return QLatin1String(kMotionNames[std::size_t(v)]); }

std::optional<InspectorTab> inspectorTabFromSurface(QStringView word) {
    // Searching the same table that enumName reads keeps both directions in agreement.
    for (InspectorTab tab : kAllInspectorTabs) {
        if (word == QLatin1String(kTabNames[std::size_t(tab)])) return tab;
    }
    return std::nullopt;
}

}  // namespace kelto
