#pragma once

// The files a run produced, collected from its result, and local-file links
// in an answer resolved to the same items. Each item costs one lstat(2).

#include <QList>
#include <QString>

#include <optional>

#include "app/ui/runtime_artifact_item.h"
#include "engine/json.h"

namespace kelto {

constexpr qsizetype kMaxRuntimeArtifacts = 48;

// Newest candidate first, each absolute path once, at most 48.
QList<RuntimeArtifactItem> runtimeArtifactsFromResult(const Json& result, const QString& workspaceRoot);
// A file link inside the root (both resolved through symbolic links) that
// exists; none for any other link.
std::optional<RuntimeArtifactItem> artifactForChatLink(const QString& link, const QString& root);

RuntimeArtifactItem runtimeArtifactFromPath(const QString& path, const QString& root);
QString runtimeArtifactAbsolutePath(const QString& path, const QString& root);
RuntimeArtifactKind runtimeArtifactKind(const QString& path, bool isDirectory);
bool isRuntimeArtifactFilePath(const QString& text);

// A file size as the panels and the timeline show it: "1.5 MB" from
// 1,048,576 bytes, "2.0 KB" from 1,024, else "512 B".
QString artifactSize(qint64 bytes);

}  // namespace kelto
