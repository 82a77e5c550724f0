#pragma once

// Keeps a growing window from mapping a new backing store on every frame.
//
// Qt's xcb backing store keeps its shared-memory segment for a new window
// size that needs at most all of it and more than half of it; otherwise it
// makes a segment of exactly the new size. So every frame of a window
// growing past its segment made and mapped a new one, and painting it
// faulted in every page again: on a virtual machine that doubled the frame.
// Whenever the segment has to change anyway, this sizes the backing store
// once for half as much again as the window first, so the sizes that follow,
// half as large again or a quarter smaller, reuse that segment. Qt repaints
// the whole window after any size change, so what is shown does not depend
// on it.

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

namespace kelto {

class BackingStoreReserve : public QObject {
    Q_OBJECT
public:
    // Watches `widget`'s top-level window once it has a backing store;
    // once per window, and only where Qt's xcb platform draws it.
    static void install(QWidget* widget);

    // Whether Qt's segment of `segment` pixels serves `needed` pixels.
    [[nodiscard]] static bool keeps(qint64 segment, qint64 needed);
    // The size the backing store is given before Qt sizes it to `size`
    // while it holds a segment of `segment` pixels; `size` where none helps.
    [[nodiscard]] static QSize reserveFor(QSize size, qint64 segment, double ratio);

    // How often it sized the backing store ahead of Qt.
    int reserved() const { return m_reserved; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BackingStoreReserve(QWidget* topLevel);

    QPointer<QWidget> m_topLevel;
    // The pixels of the segment Qt holds, as its rule gives.
    qint64 m_segment = 0;
    int m_reserved = 0;
};

}  // namespace kelto
