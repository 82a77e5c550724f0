/*
 * Turns a workspace path into a short name or a shortened path to show. Both functions trim the
 * path first, hand the trimmed form to the default test and share one fallback name.
 */
#include "app/ui/workspace_folder_label.h"

#include <QStringList>

#include "engine/text.h"

namespace kelto::workspacefolder {

namespace {

QString defaultName() { return QStringLiteral("Kelto 工作区"); }

bool isDefaultPath(const QString& trimmed, const DefaultWorkspaceTest& isDefault) {
    // Calling an empty std::function would throw, so without a test no path counts as the default.
    return isDefault && isDefault(trimmed);
}

}  // namespace

QString folderName(const QString& path, const DefaultWorkspaceTest& isDefault) {
    const QString trimmed = text::trimmed(path);
    if (isDefaultPath(trimmed, isDefault)) return defaultName();
    const QStringList segments = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) return segments.last();
    return trimmed.isEmpty() ? defaultName() : trimmed;
}

QString displayPath(const QString& path, const DefaultWorkspaceTest& isDefault, const std::optional<QString>& home) {
    const QString trimmed = text::trimmed(path);
    if (trimmed.isEmpty() || isDefaultPath(trimmed, isDefault)) return defaultName();
    QString shown = trimmed;
    const QString homeFolder = text::trimmed(home.value_or(qEnvironmentVariable("HOME")));
    // The added slash keeps out folders that merely share the prefix: with home /home/a, /home/a/x
    // becomes ~/x but /home/ab stays whole.
    if (!homeFolder.isEmpty() && (shown == homeFolder || shown.startsWith(homeFolder + QLatin1Char('/'))))
        shown = QLatin1Char('~') + shown.mid(homeFolder.size());
    // Split after the replacement, so "~" counts as a segment: an overlong ~/a/b becomes …/a/b,
    // while an overlong ~/a is shown in full.
    const QStringList segments = shown.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (shown.size() > 44 && segments.size() > 2)
        return QStringLiteral("…/") + segments.at(segments.size() - 2) + QLatin1Char('/') + segments.last();
    return shown;
}

}  // namespace kelto::workspacefolder
