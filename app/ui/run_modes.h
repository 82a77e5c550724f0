#pragma once

// The modes a conversation runs in, shared by the preferences, the shell and
// the run: one enumeration each, with the one table of their stored names.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace kelto {

// `autoMode` is the value named "auto" (a C++ keyword).
enum class PermissionMode { autoMode, ask, direct };
enum class AgentExecutionMode { autoMode, single, cluster };

inline constexpr std::array<PermissionMode, 3> kAllPermissionModes = {PermissionMode::autoMode, PermissionMode::ask,
                                                                      PermissionMode::direct};
// The names, in declaration order.
inline constexpr std::array<const char*, 3> kPermissionModeNames = {"auto", "ask", "direct"};
inline constexpr std::array<const char*, 3> kAgentExecutionModeNames = {"auto", "single", "cluster"};

inline QString enumName(PermissionMode v) { return QLatin1String(kPermissionModeNames[std::size_t(v)]); }
inline QString enumName(AgentExecutionMode v) { return QLatin1String(kAgentExecutionModeNames[std::size_t(v)]); }

}  // namespace kelto
