#pragma once

// The runner's process identity: its name, its generated icon and the
// bundle it runs in.

#include <QImage>
#include <QString>

namespace kelto::jorvappidentity {

// The title's first grapheme cluster.
QString iconText(const QString& title);
// 128 × 128: a rounded tile with the title's first character.
QImage icon(const QString& title);
// The kernel's process name: at most 15 bytes, cut between whole characters.
QByteArray processName(const QString& title);
// Names the application (no display name: Qt would append it to titles),
// the process, and sets the icon.
void apply(const QString& title);
// CFBundleIdentifier of `<exe dir>/../Info.plist`, or "".
QString bundleIdentifier(const QString& executableDir);

}  // namespace kelto::jorvappidentity
