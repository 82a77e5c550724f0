#pragma once

// The full-size preview of an image attachment: a panel over the window
// with the name and "关闭" above the picture, which zooms from 0.5 to 8
// times (wheel, pinch) and pans by dragging. A file that is gone or cannot
// be decoded shows "图片已移动、删除或无法解码。请重新添加。".

#include <QWidget>

#include "app/ui/attachment_item.h"

namespace kelto {

class KeltoTextAction;
class PictureZoomView;

class AttachmentPreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 1100;
    static constexpr int kPadding = 16;
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 8.0;

    explicit AttachmentPreviewPanel(AttachmentItem item, QWidget* parent = nullptr);

    static QString unavailableText();
    static QString hintText();
    // The panel's size in a window of `overlay` size.
    static QSize sizeFor(QSize overlay);

    PictureZoomView* viewer() const { return m_viewer; }
    KeltoTextAction* closeAction() const { return m_close; }
    bool isLoading() const { return m_loading; }

signals:
    void closeRequested();
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttachmentItem m_item;
    PictureZoomView* m_viewer;
    KeltoTextAction* m_close;
    bool m_loading = true;
};

// Opens the preview over `context`'s window.
void showAttachmentPreview(QWidget* context, const AttachmentItem& attachment);

}  // namespace kelto
