/*
 * Supplies simple default widgets for the replaceable pieces of the chat list. plain() builds a
 * set of four factories, and filled() lays those a caller has set over it, so the four can be
 * called without a test. The default image stage loads its file in a detached coroutine and
 * repaints when that ends; until then it shows a text chosen from its inputs.
 */
#include "app/conversation/views/chat_list_pieces.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/conversation/agent_image_loader.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_text_action.h"
#include "engine/detach.h"

namespace kelto {

namespace {

// Serves both the artifact card and the list row, which here differ only in their object name.
QWidget* plainRow(const QString& name, const QString& text, std::function<void()> onTap) {
    auto* action = new KeltoTextAction(text, std::move(onTap));
    action->setObjectName(name);
    return action;
}

// The stage's stand-in: a quiet box while the image is painted, the file
// scaled to the slot once there is one.
class PlainImageStage final : public QWidget {
public:
    explicit PlainImageStage(ImageWaitStageInputs inputs) : m_inputs(std::move(inputs)) {
        setObjectName(QStringLiteral("image-wait-stage"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(m_inputs.message);
        // The inputs are stored before this call, since load reads the path from them. Without a
        // path the stage keeps showing its text.
        if (!m_inputs.imagePath.isEmpty()) detach(load(), QStringLiteral("image slot"));
    }
    QSize sizeHint() const override { return {kSide, kSide}; }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, kSide, kSide);
        KeltoBoxPainter::paint(p, KeltoBox{box, 10, KeltoColors::paperSoft(), KeltoColors::hairline(), 1});
        if (!m_image.isNull()) {
            // Leaves at least 4 px on each side: a 424 × 212 picture is drawn at 212 × 106 with
            // its corner at (4, 57).
            const QSizeF fitted = QSizeF(m_image.size()).scaled(box.size() - QSizeF(8, 8), Qt::KeepAspectRatio);
            const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            p.drawImage(target, m_image);
            return;
        }
        QString label = m_inputs.message;
        // The later test wins: running or stopping replaces the message, and a load error replaces
        // either.
        if (m_inputs.running || m_inputs.stopping)
            label = m_inputs.english ? QStringLiteral("Painting…") : QString::fromUtf8("正在作画…");
        if (!m_error.isEmpty())
            label = m_inputs.english ? QStringLiteral("Image unavailable") : QString::fromUtf8("图片不可用");
        // The text starts at y = 220 / 2 − 10 = 100 and keeps 12 px from both sides.
        KeltoTextBlock::paint(p, box.adjusted(12, kSide / 2.0 - 10, -12, 0), label, KeltoTextStyle{12, 400, 1.35},
                              m_inputs.failed ? m_inputs.seal : KeltoColors::inkMuted(), Qt::AlignHCenter);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // A click before the picture has loaded, or after it failed, does nothing even when onOpen
        // is set.
        if (m_inputs.onOpen && hasImage()) m_inputs.onOpen();
    }

private:
    static constexpr int kSide = 220;
    QCoro::Task<void> load() {
        // The stage can be deleted while the load is suspended, for instance when the results view
        // rebuilds its row. After co_await its members may be touched only once self has been
        // tested.
        QPointer<PlainImageStage> self(this);
        QCoro::Task<AgentImage> loading = loadAgentImage(m_inputs.imagePath, QSize(kSide * 2, kSide * 2));
        AgentImage image = co_await loading;
        if (!self) co_return;
        if (image.ok()) {
            self->m_image = image.image;
        } else {
            // A file that is gone or is no picture: the slot says so.
            self->m_error = image.error;
            self->setAccessibleDescription(self->m_inputs.english ? QStringLiteral("Image unavailable")
                                                                  : QString::fromUtf8("图片不可用"));
        }
        // Needed on both outcomes, as an error changes the label just as a picture replaces it.
        self->update();
    }
    ImageWaitStageInputs m_inputs;
    QImage m_image;
    QString m_error;
};

}  // namespace

ChatListPieces ChatListPieces::plain() {
    ChatListPieces p;
    p.jorvArtifactCard = [](const RuntimeArtifactItem& artifact, std::function<void()> onOpen) {
        return plainRow(QStringLiteral("jorv-chat-artifact-card"), artifact.fileName, std::move(onOpen));
    };
    p.changesCard = [](const QVariant&) {
        auto* box =
            new KeltoTextBlock(QString::fromUtf8("文件改动"), KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkMuted);
        box->setObjectName(QStringLiteral("chat-changes-card"));
        return static_cast<QWidget*>(box);
    };
    p.artifactListRow = [](const RuntimeArtifactItem& artifact, std::function<void()> onTap) {
        return plainRow(QStringLiteral("artifact-list-row"), artifact.fileName, std::move(onTap));
    };
    p.imageWaitStage = [](const ImageWaitStageInputs& inputs) {
        return static_cast<QWidget*>(new PlainImageStage(inputs));
    };
    return p;
}

ChatListPieces ChatListPieces::filled() const {
    // A caller that sets only imageWaitStage gets its own stage and keeps the other three plain
    // pieces; the object itself is left unchanged.
    ChatListPieces p = plain();
    if (jorvArtifactCard) p.jorvArtifactCard = jorvArtifactCard;
    if (changesCard) p.changesCard = changesCard;
    if (artifactListRow) p.artifactListRow = artifactListRow;
    if (imageWaitStage) p.imageWaitStage = imageWaitStage;
    return p;
}

}  // namespace kelto
