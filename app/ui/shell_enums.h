#pragma once

// The small enumerations that the shell, the conversation view and the side
// panel share. Value order is the declaration order and the index order.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

#include "app/ui/run_modes.h"

namespace kelto {

enum class AppSection { chat, skills, automation, copilot, settings, apps };
enum class PermissionState { pending, allowed, denied };
// Also the surface words of agent requests to open a panel tab.
enum class InspectorTab { home, design, artifacts, files, runs, context, browser, changes };
// How a page change looks: another section, a sibling page of the same
// section, or another conversation.
enum class PageMotion { section, sibling, conversation };

inline constexpr std::array<AppSection, 6> kAllAppSections = {AppSection::chat,       AppSection::skills,
                                                              AppSection::automation, AppSection::copilot,
                                                              AppSection::settings,   AppSection::apps};
inline constexpr std::array<PermissionState, 3> kAllPermissionStates = {
    PermissionState::pending, PermissionState::allowed, PermissionState::denied};
inline constexpr std::array<InspectorTab, 8> kAllInspectorTabs = {
    InspectorTab::home, InspectorTab::design,  InspectorTab::artifacts, InspectorTab::files,
    InspectorTab::runs, InspectorTab::context, InspectorTab::browser,   InspectorTab::changes};
inline constexpr std::array<PageMotion, 3> kAllPageMotions = {PageMotion::section, PageMotion::sibling,
                                                              PageMotion::conversation};

// The value names as text.
QString enumName(AppSection v);
QString enumName(PermissionState v);
QString enumName(InspectorTab v);
QString enumName(PageMotion v);

// The tab an agent's surface word names: exactly one of the tab names (case
// as written, no trimming); any other word names none.
std::optional<InspectorTab> inspectorTabFromSurface(QStringView word);

}  // namespace kelto
