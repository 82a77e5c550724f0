/*
 * Lays out one child inside an optional frame and stacks three layers: the paper painted by the
 * sheet, the masked child, and the edge widget on top. place() sets the geometry, the mask and the
 * stacking, and runs on construction, on each resize and when the framing changes.
 */
#include "app/workbench/views/workbench_sheet.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "app/ui/kelto_colors.h"

namespace kelto {

namespace {

QPainterPath sheetPath(const QRectF& r) {
    // Top left 10, top right 12, bottom left 10, bottom right 12.
    QPainterPath path;
    const double tl = 10, tr = 12, bl = 10, br = 12;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt's angles grow counter-clockwise from three o'clock, so 90 with a sweep of -90 runs
    // clockwise from the top to the right side. The arc's box is twice the radius, 24 for a radius
    // of 12.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

// The edge is drawn over the content, so it is a sibling above it that lets
// the pointer through.
class WorkbenchSheet::Edge : public QWidget {
public:
    explicit Edge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(KeltoColors::sheetEdge(), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel of inset puts the 1-px pen on pixel centres, so the widget's bounds do not
        // cut the line in half.
        p.drawPath(sheetPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

WorkbenchSheet::WorkbenchSheet(bool framed, QWidget* child, QWidget* parent)
    : QWidget(parent), m_framed(framed), m_child(child), m_edge(new Edge(this)) {
    setObjectName(QStringLiteral("workbench-sheet"));
    if (m_child) m_child->setParent(this);
    place();
}

void WorkbenchSheet::setFramed(bool framed) {
    m_framed = framed;
    place();
    update();
}

// A framed sheet of 800 × 600 leaves the child 796 × 596 from the top left corner.
QRect WorkbenchSheet::contentRect() const { return m_framed ? rect().adjusted(0, 0, -kInset, -kInset) : rect(); }

void WorkbenchSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void WorkbenchSheet::place() {
    const QRect r = contentRect();
    if (m_child) {
        m_child->setGeometry(r);
        if (m_framed) {
            const QPainterPath path = sheetPath(QRectF(0, 0, r.width(), r.height()));
            // The mask is in the child's own coordinates and covers whole pixels, so its corners
            // are stepped; the antialiased edge is drawn along them.
            m_child->setMask(QRegion(path.toFillPolygon().toPolygon()));
        } else {
            m_child->clearMask();
        }
    }
    m_edge->setVisible(m_framed);
    m_edge->setGeometry(r);
    // The constructor creates the edge before it adopts the child, which leaves the child above it
    // until this raise.
    m_edge->raise();
}

void WorkbenchSheet::paintEvent(QPaintEvent*) {
    if (!m_framed) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(sheetPath(QRectF(contentRect())), KeltoColors::paperSoft());
}

}  // namespace kelto
