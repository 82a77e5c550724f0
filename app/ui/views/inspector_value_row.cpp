/*
 * Paints a label at the left and its value at the right of one fixed-height line, with no child
 * widgets. Painting and shownValue() work out the same space for the value, so the text read back
 * is the text drawn.
 */
#include "app/ui/views/inspector_value_row.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

const KeltoTextStyle kLabelStyle{12, 400, 1.35};
const KeltoTextStyle kValueStyle{12, 400, 1.4};

}  // namespace

InspectorValueRow::InspectorValueRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value) {
    setObjectName(QStringLiteral("inspector-value-row"));
    setAccessibleName(label + QLatin1Char(' ') + value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // sizeHint() reads only the constant styles, so the height can be fixed once here.
    setFixedHeight(sizeHint().height());
}

QSize InspectorValueRow::sizeHint() const {
    const double line = std::max(KeltoTextBlock::lineHeight(kLabelStyle), KeltoTextBlock::lineHeight(kValueStyle));
    return QSize(240, int(std::ceil(line)) + 12);
}

QString InspectorValueRow::shownValue() const {
    const double labelWidth = KeltoTextBlock::naturalWidth(m_label, kLabelStyle);
    // Both side margins of 8 and the gap of 16 come off: at width 240 with a label of 60, 148
    // remain, the same width paintEvent() gives the value.
    const double room = std::max(0.0, width() - 16 - labelWidth - 16);
    return QFontMetricsF(KeltoTextBlock::fontOf(kValueStyle)).elidedText(m_value, Qt::ElideRight, room);
}

void InspectorValueRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double labelWidth = KeltoTextBlock::naturalWidth(m_label, kLabelStyle);
    KeltoTextBlock::paint(painter, QRectF(8, 6, labelWidth + 1, height() - 12), m_label, kLabelStyle,
                          KeltoColors::inkMuted());
    const double left = 8 + labelWidth + 16;
    KeltoTextBlock::paint(painter, QRectF(left, 6, std::max(0.0, width() - 8 - left), height() - 12), shownValue(),
                          kValueStyle, KeltoColors::ink(), Qt::AlignRight);
}

}  // namespace kelto
