/*
 * Builds a picture preview over the window and fills it asynchronously. showAttachmentPreview puts
 * a panel into an overlay page and pushes that page as a route whose opacity is animated. The
 * panel starts with an empty viewer and launches decodeInto, which loads the file, hands the image
 * to the viewer and emits pictureSettled; that signal ends the loading state. Closing takes the
 * opposite path: the button emits closeRequested, and a handler tied to the page closes it.
 */
#include "app/conversation/views/attachment_preview.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/conversation/agent_image_loader.h"
#include "app/conversation/views/execution_picture_preview.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/detach.h"

namespace kelto {

namespace {

constexpr int kInsetMs = 100;
// Flutter's decelerate curve, as the dialog's inset animation.
constexpr motion::CubicCurve kDecelerate{0.0, 0.0, 0.2, 1.0};

class PreviewPage : public KeltoOverlayPage {
public:
    PreviewPage(KeltoRouteOverlay* overlay, AttachmentPreviewPanel* panel) : m_panel(panel) {
        panel->setParent(this);
        setGeometry(overlay->rect());
        // Centres the panel in the page size it is given: for 1000 × 800, sizeFor returns 936 ×
        // 704, so the panel sits at (32, 48).
        setPlacement([this](const QSize& page) {
            if (!m_panel) return;
            const QSize size = AttachmentPreviewPanel::sizeFor(page);
            m_panel->setGeometry(
                QRect(QPoint((page.width() - size.width()) / 2, (page.height() - size.height()) / 2), size));
        });
    }

private:
    // Watches the panel without owning it; the page owns it as its Qt parent.
    QPointer<AttachmentPreviewPanel> m_panel;
};

// The path is taken by value because the coroutine can outlive the call that starts it. The panel
// comes as a QPointer because it may be closed while the load is suspended, so it has to be tested
// after co_await.
QCoro::Task<void> decodeInto(QPointer<AttachmentPreviewPanel> panel, QString path) {
    auto loading = loadAgentImage(path);
    AgentImage image = co_await loading;
    if (!panel) co_return;
    // A failed load passes a null image and still goes on to emit pictureSettled, so loading ends
    // on either outcome.
    panel->viewer()->setImage(image.ok() ? image.image : QImage());
    emit panel->pictureSettled();
}

}  // namespace

QString AttachmentPreviewPanel::unavailableText() { return QStringLiteral("图片已移动、删除或无法解码。请重新添加。"); }

QString AttachmentPreviewPanel::hintText() { return QStringLiteral("滚动或捏合缩放 · 拖动查看"); }

QSize AttachmentPreviewPanel::sizeFor(QSize overlay) {
    // 1600 × 900 gives 1100 × 804. In a small window the lower bounds win: at a height of 250 the
    // panel keeps 200 px and leaves only 50 free.
    return {std::max(1, std::min(overlay.width() - 64, kMaxWidth)), std::max(200, overlay.height() - 96)};
}

AttachmentPreviewPanel::AttachmentPreviewPanel(AttachmentItem item, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)) {
    setObjectName(QStringLiteral("attachment-preview"));
    setAccessibleName(m_item.displayLabel());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* title =
        new KeltoElidedText(m_item.displayLabel(), KeltoFonts::text(15, 600), 1.3, [] { return KeltoColors::ink(); });
    title->setObjectName(QStringLiteral("attachment-preview-title"));
    titleRow->addWidget(title, 1);
    m_close = new KeltoTextAction(QStringLiteral("关闭"), [this] { emit closeRequested(); });
    m_close->setObjectName(QStringLiteral("attachment-preview-close"));
    m_close->setAccessibleName(m_close->label());
    titleRow->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("attachment-preview-divider"));
    divider->setAutoFillBackground(false);
    column->addWidget(divider);

    m_viewer = new PictureZoomView(QImage(), {kMinZoom, kMaxZoom});
    m_viewer->setObjectName(QStringLiteral("attachment-preview-viewer"));
    m_viewer->setUnavailableText(QString());  // nothing until the file is read
    // The picture takes what the title and the hint leave, whatever its own size.
    m_viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_viewer, 1);

    auto* hint = new KeltoTextBlock(hintText(), {12, 400, 1.4}, [] { return KeltoColors::inkDim(); });
    hint->setObjectName(QStringLiteral("attachment-preview-hint"));
    column->addWidget(hint, 0, Qt::AlignHCenter);

    // Connected before decodeInto starts, so a load that finishes without suspending still reaches
    // this handler. The signal carries no result, so the text is set after a success too.
    connect(this, &AttachmentPreviewPanel::pictureSettled, this, [this] {
        m_loading = false;
        m_viewer->setUnavailableText(unavailableText());
    });
    detach(decodeInto(this, m_item.path), QStringLiteral("attachment preview"));
}

void AttachmentPreviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 14, KeltoColors::paper(),
                                                      colormath::withAlpha(KeltoColors::ink(), 0.1)));
    // The divider under the title row.
    if (QWidget* divider = findChild<QWidget*>(QStringLiteral("attachment-preview-divider"))) {
        // The divider widget only reserves a 1 px row in the layout. Its geometry is in the
        // panel's coordinates, so it can be filled from here.
        p.fillRect(divider->geometry(), KeltoColors::divider());
    }
}

void showAttachmentPreview(QWidget* context, const AttachmentItem& attachment) {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(context);
    // Checked before anything is created, so no panel is left without an owner.
    if (!overlay) return;
    auto* panel = new AttachmentPreviewPanel(attachment);
    auto* page = new PreviewPage(overlay, panel);
    auto* route = new KeltoOverlayRoute(page);
    route->forwardMs = kInsetMs;
    route->reverseMs = kInsetMs;
    route->barrierColor = colormath::withAlpha(Qt::black, 0.54);
    route->barrierLabel = QStringLiteral("关闭");
    route->transition = [](QWidget*, KeltoMotionEffect* effect, double value, bool) {
        // Clamped first, so the curve is not evaluated outside 0 to 1.
        effect->setOpacity(kDecelerate.transform(qBound(0.0, value, 1.0)));
    };
    // With the page as context object, the connection ends when the page is destroyed, and the
    // captured pointer is not used after that.
    QObject::connect(panel, &AttachmentPreviewPanel::closeRequested, page, [page] { closePopover(page); });
    overlay->push(route);
}

}  // namespace kelto
