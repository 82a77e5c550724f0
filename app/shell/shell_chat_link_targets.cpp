#include "app/shell/shell_chat_link_targets.h"

#include <QUrl>

#include "app/shell/external_open.h"
#include "engine/detach.h"

namespace kelto {

void ExternalChatLinkTargets::openInBrowser(const QString&, const QString& url) {
    // The desktop's browser is only handed web addresses; a web artifact's
    // file address goes to the file's own program.
    const QUrl address(url);
    if (address.isLocalFile()) {
        detach(openLocalPath(address.toLocalFile()), QStringLiteral("file open"));
        return;
    }
    detach(openExternalUrl(url), QStringLiteral("link open"));
}

void ExternalChatLinkTargets::previewArtifact(const QString&, const RuntimeArtifactItem& artifact,
                                              std::optional<QSizeF>) {
    detach(openLocalPath(artifact.absolutePath), QStringLiteral("file open"));
}

}  // namespace kelto
