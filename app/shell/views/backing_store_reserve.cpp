#include "app/shell/views/backing_store_reserve.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

const char kInstalled[] = "kelto.backingStoreReserve";
// The widest X pixmap; Qt makes one of the backing store's size.
constexpr int kMaxWidth = 32767;

// Device pixels of a window size: what Qt's segment holds, a pixel each.
qint64 pixelsOf(QSize size, double ratio) {
    return qint64(qCeil(size.width() * ratio)) * qint64(qCeil(size.height() * ratio));
}

}  // namespace

void BackingStoreReserve::install(QWidget* widget) {
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWidget* topLevel = widget->window();
    if (!topLevel->backingStore() || topLevel->property(kInstalled).toBool()) return;
    topLevel->setProperty(kInstalled, true);
    new BackingStoreReserve(topLevel);
}

bool BackingStoreReserve::keeps(qint64 segment, qint64 needed) { return needed <= segment && needed * 2 > segment; }

QSize BackingStoreReserve::reserveFor(QSize size, qint64 segment, double ratio) {
    if (size.isEmpty()) return size;
    const qint64 needed = pixelsOf(size, ratio);
    // Room to grow by half; when shrinking, at most half of the segment
    // held, so that Qt does replace it.
    qint64 target = needed * 3 / 2;
    if (needed < segment) target = std::min(target, segment / 2);
    const qint64 columnPixels = qint64(qCeil(size.height() * ratio));
    const int width = std::min(kMaxWidth, int(std::floor(double(target) / double(columnPixels) / ratio)));
    const QSize reserve(std::max(size.width(), width), size.height());
    // Qt makes a segment for the reserve, and the window's own size keeps it.
    const qint64 reserved = pixelsOf(reserve, ratio);
    if (reserve == size || keeps(segment, reserved) || !keeps(reserved, needed)) return size;
    return reserve;
}

BackingStoreReserve::BackingStoreReserve(QWidget* topLevel) : QObject(topLevel), m_topLevel(topLevel) {
    setObjectName(QStringLiteral("backing-store-reserve"));
    topLevel->installEventFilter(this);
}

bool BackingStoreReserve::eventFilter(QObject* watched, QEvent* event) {
    // The top-level's resize comes before the repaint that sizes its store.
    if (watched != m_topLevel || event->type() != QEvent::Resize) return false;
    QBackingStore* store = m_topLevel->backingStore();
    if (!store) return false;
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    const double ratio = m_topLevel->devicePixelRatioF();
    const qint64 needed = pixelsOf(size, ratio);
    if (m_segment == 0) {
        // Qt made the segment it holds for the size it last painted, or
        // makes it for this one.
        m_segment = store->size().isEmpty() ? needed : pixelsOf(store->size(), ratio);
    }
    if (keeps(m_segment, needed)) return false;
    const QSize reserve = reserveFor(size, m_segment, ratio);
    if (reserve == size) {
        m_segment = needed;
        return false;
    }
    store->resize(reserve);
    m_segment = pixelsOf(reserve, ratio);
    ++m_reserved;
    // The store holds no picture now: paint the whole window before any flush.
    m_topLevel->update();
    return false;
}

}  // namespace kelto
