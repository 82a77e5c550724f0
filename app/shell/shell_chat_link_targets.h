#pragma once

// Where a link clicked in a conversation lands: the conversation's in-app
// browser and the artifact preview. The shell decides which; these open.
// Until the in-app browser and the preview exist, the desktop's own
// programs stand in (`ExternalChatLinkTargets`).

#include <QSizeF>
#include <QString>

#include <optional>

#include "app/ui/runtime_artifact_item.h"

namespace kelto {

class ChatLinkTargets {
public:
    virtual ~ChatLinkTargets() = default;

    // An http(s) address, or a web artifact as its file address.
    virtual void openInBrowser(const QString& conversationId, const QString& url) = 0;
    // A found artifact: the inspector's preview (no size) or a preview
    // dialog of `dialogSize` for a narrow window.
    virtual void previewArtifact(const QString& conversationId, const RuntimeArtifactItem& artifact,
                                 std::optional<QSizeF> dialogSize) = 0;
};

class ExternalChatLinkTargets final : public ChatLinkTargets {
public:
    void openInBrowser(const QString& conversationId, const QString& url) override;
    void previewArtifact(const QString& conversationId, const RuntimeArtifactItem& artifact,
                         std::optional<QSizeF> dialogSize) override;
};

}  // namespace kelto
