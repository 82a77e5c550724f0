/*
 * Shows an answer's image results as a row of stages with an optional allowance line below. The
 * constructor and setEntries store the entries and call rebuild, which empties the column, derives
 * the slots and creates new widgets through m_pieces. Nothing is patched in place, so the pointers
 * from stages() should not be kept across a setEntries call that changes something.
 */
#include "app/conversation/views/chat_image_results_view.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "app/conversation/views/chat_link_scope.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/runtime_artifacts.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

// filled() replaces each missing factory by a plain one, so rebuild can call imageWaitStage
// without testing it.
ChatImageResults::ChatImageResults(QList<ExecutionEntry> entries, bool permissionPending, const ChatListPieces& pieces,
                                   QWidget* parent)
    : QWidget(parent),
      m_entries(std::move(entries)),
      m_permissionPending(permissionPending),
      m_pieces(pieces.filled()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    rebuild();
}

void ChatImageResults::setEntries(QList<ExecutionEntry> entries, bool permissionPending) {
    // Equal input keeps the existing stages, along with whatever they have loaded.
    if (entries == m_entries && permissionPending == m_permissionPending) return;
    m_entries = std::move(entries);
    m_permissionPending = permissionPending;
    rebuild();
}

QString ChatImageResults::allowanceText() const { return m_allowance ? m_allowance->text() : QString(); }

void ChatImageResults::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // takeAt hands over the layout item but does not delete its widget. Deletion is deferred,
        // so a stage whose own event led to the rebuild can finish its handler.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    m_stages.clear();
    // The old line was scheduled for deletion above; without this reset allowanceText would read
    // it when no new line follows.
    m_allowance = nullptr;
    const QList<ExecutionEntry> shown = chatimages::imageResults(m_entries, m_permissionPending);
    // Only files that name an image by their extension become pictures;
    // the stage itself reports a file that is missing or does not decode.
    const auto resolve = [](const QString& path) -> std::optional<QString> {
        if (runtimeArtifactKind(path, false) != RuntimeArtifactKind::image) return std::nullopt;
        return path;
    };
    m_slots = chatimages::slotsFor(shown, resolve);
    const bool english = S::isEn();
    auto* wrap = new QWidget(this);
    auto* row = new QHBoxLayout(wrap);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QHash<QString, int> perEntry;
    for (const chatimages::Slot& slot : std::as_const(m_slots)) {
        ImageWaitStageInputs in;
        in.seed = chatimages::slotSeed(slot.entryId);
        in.running = slot.running;
        in.stopping = slot.stopping;
        in.failed = slot.failed;
        in.startedAtMs = slot.startedAtMs;
        in.imagePath = slot.imagePath;
        in.message = slot.message;
        in.english = english;
        if (!slot.imagePath.isEmpty()) {
            const QString path = slot.imagePath;
            // The stage holds this callback, so the view is guarded and the path copied.
            QPointer<ChatImageResults> self(this);
            in.onOpen = [self, path] {
                if (self) ChatLinkScope::open(self, QUrl::fromLocalFile(path).toString());
            };
        }
        QWidget* stage = m_pieces.imageWaitStage(in);
        // Numbers the stages of one entry: the first is named by the id alone, the next ones end
        // in -1 and -2, which tells them apart.
        const int n = perEntry[slot.entryId]++;
        stage->setObjectName(QStringLiteral("vuraze-slot-") + slot.entryId +
                             (n ? QStringLiteral("-%1").arg(n) : QString()));
        row->addWidget(stage);
        m_stages.append(stage);
    }
    row->addStretch(1);
    column->addWidget(wrap);
    // Takes all entries, not the shown selection, so the line does not depend on which slots are
    // visible.
    if (const std::optional<QString> line = chatimages::allowanceLine(m_entries, english)) {
        m_allowance = new KeltoTextBlock(*line, KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkMuted, this);
        m_allowance->setObjectName(QStringLiteral("image-allowance"));
        column->addWidget(m_allowance);
    }
}

}  // namespace kelto
