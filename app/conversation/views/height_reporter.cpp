/*
 * Wraps one child in a layout without margins, passes the child's size hints through and reports
 * height changes to a callback. resizeEvent records the height and keeps at most one report
 * queued. That report runs from the event loop, outside the layout pass, so several resizes before
 * it give one call with the last height.
 */
#include "app/conversation/views/height_reporter.h"

#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

namespace kelto {

HeightReporter::HeightReporter(QWidget* child, std::function<void(double)> onHeight, QWidget* parent)
    : QWidget(parent), m_child(child), m_onHeight(std::move(onHeight)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(child);
    setSizePolicy(child->sizePolicy());
}

QSize HeightReporter::sizeHint() const { return m_child->sizeHint(); }
QSize HeightReporter::minimumSizeHint() const { return m_child->minimumSizeHint(); }
bool HeightReporter::hasHeightForWidth() const { return m_child->hasHeightForWidth(); }
int HeightReporter::heightForWidth(int width) const { return m_child->heightForWidth(width); }

void HeightReporter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double h = height();
    if (m_last == h) return;
    m_last = h;
    if (m_pending) return;  // the queued report reads the latest height
    m_pending = true;
    QPointer<HeightReporter> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->report();
        },
        Qt::QueuedConnection);
}

void HeightReporter::report() {
    // Cleared before the callback, so a resize it causes can queue a new report.
    m_pending = false;
    if (m_onHeight && m_last) m_onHeight(*m_last);
}

}  // namespace kelto
