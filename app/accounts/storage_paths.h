#pragma once

// The one owner of where Kelto keeps things: the application data folder, the
// home store, the workspace and extension folders, and the rule that makes a
// state file private.
//
// On Linux the user's Application Support folder is $XDG_DATA_HOME (default
// ~/.local/share); the home folder is $HOME, or the password database's entry
// when HOME is unset or blank, never a folder under /tmp.

#include <QString>

#include <optional>

namespace kelto {

inline constexpr const char* kAppDataFolderName = "WendrixFlutter";

// $HOME when set and not blank, else the password database's home folder.
std::optional<QString> homeFolder();

// "<data home>/WendrixFlutter", or none when no home folder can be found.
std::optional<QString> appDataPathOrNull();
// The same; throws FileSystemError "HOME is not set" (path "") instead of none.
QString appDataPath();
QString appDataEntry(const QString& name);

// currentOrEarlier("<home>/.kelto/app/<name>", "<home>/.wendrix_flutter/<name>").
QString homeStorePath(const QString& name);

// With a session file: its folder + "/workspace"; without: homeStorePath("workspace").
QString defaultWorkspacePath(const std::optional<QString>& sessionFile = std::nullopt);
QString sessionFileSpacePath(const QString& sessionFile);

// "<home>/.kelto/extensions", or "…/accounts/<owner>" for a 64-digit lower-case
// hex owner; any other owner throws FormatError "invalid_extension_owner".
QString homeExtensionsPath(const std::optional<QString>& owner = std::nullopt);

QString projectViewFolder(const QString& root);
QString projectViewFolderRelative(const QString& root);
bool isDefaultWorkspacePath(const QString& path);

// `current` when something exists there, else `earlier` when something exists
// there, else `current`. Creates nothing.
QString currentOrEarlier(const QString& current, const QString& earlier);

// Creates `folder` and its missing parents with mode 0700; folders that exist
// keep their mode. Throws FileSystemError.
void createPrivateFolders(const QString& folder);

// Makes the file readable and writable by its owner only; throws
// FileSystemError "Unable to restrict persisted state file permissions".
void restrictFileToCurrentUser(const QString& path);

}  // namespace kelto
