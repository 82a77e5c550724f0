/*
 * Loads one picture in the background and shows it as a button. The constructor starts the load,
 * whose callback stores either the image or an error and then asks for a new size and a repaint.
 * sizeHint() and paintEvent() both tell the states apart the same way: an error first, then a null
 * image as still loading, else the picture.
 */
#include "app/conversation/views/execution_picture.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

#include "app/conversation/agent_image_loader.h"
#include "app/conversation/views/execution_picture_preview.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

namespace {

constexpr KeltoTextStyle kNoteStyle{12, 400, 1.5};

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// QPointer turns null if the widget is destroyed meanwhile, and the result is then dropped.
QCoro::Task<void> loadInto(QPointer<ExecutionPicture> picture, QString path,
                           std::function<void(ExecutionPicture*, AgentImage)> done) {
    auto loading = loadAgentImage(std::move(path), QSize(ExecutionPicture::kDecodeWidth, 1 << 14));
    AgentImage image = co_await loading;
    if (picture) done(picture, std::move(image));
}

}  // namespace

ExecutionPicture::ExecutionPicture(const QString& path, QWidget* parent) : QAbstractButton(parent), m_path(path) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(path.section(QLatin1Char('/'), -1));
    connect(this, &QAbstractButton::clicked, this, [this] { openPreview(); });
    load();
}

QString ExecutionPicture::unavailableText() {
    return S::isEn() ? QStringLiteral("Screenshot file unavailable") : QString::fromUtf8("截图文件已不可用");
}

void ExecutionPicture::load() {
    detach(loadInto(this, m_path,
                    [](ExecutionPicture* self, AgentImage image) {
                        // Set on failure too: loaded means the attempt has ended, not that there
                        // is a picture.
                        self->m_loaded = true;
                        if (image.ok())
                            self->m_image = std::move(image.image);
                        else
                            self->m_error = image.error;
                        self->updateGeometry();
                        self->update();
                        // Comes last, so listeners see the final state and nothing touches the
                        // widget after them.
                        emit self->loaded();
                    }),
           QStringLiteral("timeline picture load"));
}

void ExecutionPicture::openPreview() { showExecutionPicturePreview(this, m_path, m_image); }

// An error takes one text line, 12 × 1.5 = 18 high; loading holds a 160 square; a 640 × 360
// picture gives 160 × 1.78, rounded up to 285 wide.
QSize ExecutionPicture::sizeHint() const {
    if (!m_error.isEmpty()) {
        const QString text = unavailableText();
        return {int(std::ceil(KeltoTextBlock::naturalWidth(text, kNoteStyle))),
                int(kNoteStyle.pixelSize * kNoteStyle.height)};
    }
    if (m_image.isNull()) return {kHeight, kHeight};
    const double aspect = double(m_image.width()) / std::max(1, m_image.height());
    return {int(std::ceil(kHeight * aspect)), kHeight};
}

// Zero width lets a narrow layout squeeze the picture, which paintEvent() then scales down.
QSize ExecutionPicture::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ExecutionPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_error.isEmpty()) {
        KeltoTextBlock::paint(p, QRectF(rect()), unavailableText(), kNoteStyle, KeltoColors::inkDim());
        return;
    }
    if (m_image.isNull()) return;
    // Scaled to fit, at the start edge.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, (height() - fitted.height()) / 2), fitted), m_image);
}

}  // namespace kelto
