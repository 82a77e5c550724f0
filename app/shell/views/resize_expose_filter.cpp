/*
 * Follows two event streams, the top-level widget's and its native window's, to tell whether an
 * expose would only repeat a flush. A size change reported by the window system opens a candidate,
 * the widget's resize and update events record which size was flushed and when, and the next
 * spontaneous expose closes the candidate. Everything but a dropped expose goes on to its
 * receiver.
 */
#include "app/shell/views/resize_expose_filter.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

namespace kelto {

namespace {

const char kInstalled[] = "kelto.resizeExposeFilter";

}  // namespace

void ResizeExposeFilter::install(QWidget* widget) {
    if (!widget) return;
    QWidget* topLevel = widget->window();
    QWindow* window = topLevel->windowHandle();
    // With no native window yet nothing is recorded, so a later call can still install the filter.
    if (!window || window->property(kInstalled).toBool()) return;
    window->setProperty(kInstalled, true);
    new ResizeExposeFilter(topLevel, window);
}

// Parented to the window, so the filter goes when the window does; the guarded pointers cover
// either object going first.
ResizeExposeFilter::ResizeExposeFilter(QWidget* topLevel, QWindow* window)
    : QObject(window), m_topLevel(topLevel), m_window(window), m_serverSize(window->size()) {
    setObjectName(QStringLiteral("resize-expose-filter"));
    window->installEventFilter(this);
    topLevel->installEventFilter(this);
}

bool ResizeExposeFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!m_topLevel || !m_window) return false;
    const bool flushable = m_topLevel->isVisible() && m_topLevel->testAttribute(Qt::WA_Mapped) &&
                           m_topLevel->updatesEnabled() && m_window->isExposed();
    if (watched == m_topLevel) {
        if (event->type() == QEvent::Resize) {
            // The first sync at a new size paints and flushes the whole window.
            m_flushedSize = QSize();
            if (m_syncFollows && flushable) {
                m_flushedSize = m_topLevel->size();
                m_flushedAfterServer = true;
            }
            m_syncFollows = false;
        } else if (event->type() == QEvent::UpdateRequest && flushable) {
            m_flushedSize = m_topLevel->size();
            // Between the server's size change and its expose.
            if (m_candidate) m_flushedAfterServer = true;
        }
        return false;
    }
    if (watched != m_window || !event->spontaneous()) return false;
    if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        if (size != m_serverSize) {
            // From 800x600, a change to 800x500 counts as shrunk, but 700x650 does not, because
            // the height grew.
            m_shrunk = m_serverSize.isValid() && size.width() <= m_serverSize.width() &&
                       size.height() <= m_serverSize.height();
            m_serverSize = size;
            m_candidate = true;
            m_flushedAfterServer = false;
            m_syncFollows = m_topLevel->size() != size;
        }
        return false;
    }
    if (event->type() != QEvent::Expose || !m_candidate) return false;
    // Cleared before the tests below: the first expose uses up the candidate whether or not it is
    // dropped.
    m_candidate = false;
    const bool flushedWhole = m_flushedSize == m_serverSize && m_topLevel->size() == m_serverSize;
    if (flushable && flushedWhole && (m_flushedAfterServer || m_shrunk)) {
        ++m_dropped;
        return true;
    }
    return false;
}

}  // namespace kelto
