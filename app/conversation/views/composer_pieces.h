#pragma once

// The composer's pieces that later work builds: the queued inputs above the
// box, an attachment's preview tile and the service notice banner. Each slot
// is a factory whose widget the composer owns and makes again when what it
// shows changes; an empty slot gets a plain stand-in (the tile's is the real
// AttachmentPreviewTile).

#include <QVariant>
#include <QWidget>

#include <functional>

#include "app/conversation/composer_inputs.h"
#include "app/ui/attachment_item.h"

namespace kelto {

struct ComposerPieces {
    // The queue panel (ComposerQueuePanel): the controls' items while busy.
    std::function<QWidget*(const ComposerQueueControls& controls, bool busy)> queuePanel;
    // One attachment as a preview tile (AttachmentPreviewTile), at most 72
    // high; `onRemove` null: no remove action.
    std::function<QWidget*(const AttachmentItem& item, std::function<void()> onRemove)> attachmentTile;
    // The banner of the service notice the panels hold (ServiceNoticeBanner).
    std::function<QWidget*(const QVariant& notice, std::function<void()> onDismiss)> serviceNoticeBanner;

    // Every slot filled with its stand-in.
    static ComposerPieces plain();
    // `pieces` with its empty slots filled with their stand-ins.
    static ComposerPieces withStandIns(ComposerPieces pieces);
};

}  // namespace kelto
