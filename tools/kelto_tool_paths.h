#pragma once

// Folders the tools resolve on their own (they do not link the interface
// library): the same rule as the application's data folder.

#include <QString>

#include <optional>

namespace kelto::toolpaths {

// The main program's bundle identifier, a build setting.
QString bundleIdentifier();

// $HOME when set and not blank, else the password database's entry.
std::optional<QString> homeFolder();

// The user's Application Support folder: $XDG_DATA_HOME when absolute, else
// <home>/.local/share; none without a home.
std::optional<QString> applicationSupportFolder();

// Creates `directory` and every missing parent with mode 0700; existing
// folders keep their mode. Throws FileSystemError.
void makeFolders(const QString& directory);

}  // namespace kelto::toolpaths
