#pragma once

// How the composer's workspace chip and the sidebar's group dialog name a
// working folder. Whether a path is the account's default workspace is the
// accounts subsystem's rule (isDefaultWorkspacePath), handed in.

#include <QString>

#include <functional>
#include <optional>

namespace kelto::workspacefolder {

using DefaultWorkspaceTest = std::function<bool(const QString& path)>;

// "Kelto 工作区" for the default workspace and for a blank path; else the
// last non-empty segment between slashes, or the trimmed path itself when
// it has none ("/" stays "/").
QString folderName(const QString& path, const DefaultWorkspaceTest& isDefault);

// "Kelto 工作区" for a blank path or the default workspace; else the path
// with `home` (HOME when not given; blank: no replacement) shown as "~",
// and a result longer than 44 units with more than two segments cut to
// "…/" and its last two segments.
QString displayPath(const QString& path, const DefaultWorkspaceTest& isDefault,
                    const std::optional<QString>& home = std::nullopt);

}  // namespace kelto::workspacefolder
