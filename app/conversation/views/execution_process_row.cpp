/*
 * Lays out and paints a single row without a QLayout. geometryAt() is the one source of horizontal
 * positions: place() uses it for the child widgets, paintEvent() for the two texts and
 * isTitleCut() for the ellipsis test, so they agree. Setters that change the content therefore
 * move the children and announce a new size. Whether a tap callback is set decides focus, cursor,
 * hover colour and whether presses and keys are handled.
 */
#include "app/conversation/views/execution_process_row.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/process_chevron.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"

namespace kelto {

using namespace executionstyle;

ExecutionProcessRow::ExecutionProcessRow(const QString& title, QWidget* parent)
    : QAbstractButton(parent),
      m_title(title, textFont(), kTextLine, 1),
      m_metaLayout(QString(), textFont(), kTextLine, 1) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Connected once and looks up m_onTap at click time, so setOnTap() can swap the callback
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap) m_onTap();
    });
    refreshAccessible();
}

void ExecutionProcessRow::setTitle(const QString& title) {
    if (title == m_title.text()) return;
    m_title.setText(title);
    refreshAccessible();
    place();
    updateGeometry();
    update();
}

void ExecutionProcessRow::setMeta(const QString& meta) {
    if (meta == m_meta) return;
    m_meta = meta;
    // The separator lives only in the layout's text; m_meta keeps the bare string for meta() and
    // the comparison above.
    m_metaLayout.setText(meta.isEmpty() ? QString() : QStringLiteral(" · ") + meta);
    place();
    updateGeometry();
    update();
}

void ExecutionProcessRow::setLeading(QWidget* leading) {
    // Must come before the delete: passing the current widget again would otherwise destroy it and
    // then use it.
    if (leading == m_leading) return;
    delete m_leading;
    m_leading = leading;
    if (leading) {
        leading->setParent(this);
        // Clicks on the leading widget fall through to the row. The trailing widget does not get
        // this, so it can take its own clicks.
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        leading->show();
    }
    place();
    updateGeometry();
}

void ExecutionProcessRow::setTrailing(QWidget* trailing) {
    if (trailing == m_trailing) return;
    delete m_trailing;
    m_trailing = trailing;
    if (trailing) {
        trailing->setParent(this);
        trailing->show();
    }
    place();
    updateGeometry();
}

// No value and false differ: no value removes the chevron, false shows it folded. A new chevron is
// created directly in its state, while an existing one is told to change.
void ExecutionProcessRow::setExpanded(std::optional<bool> expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    if (!expanded) {
        delete m_chevron;
        m_chevron = nullptr;
    } else if (!m_chevron) {
        // The colour is a callback, so the chevron follows hover and setColor(). It is a child of
        // the row, so the captured pointer stays valid for it.
        m_chevron = new ProcessChevron(
            *expanded, [this] { return textColor(); }, this);
        m_chevron->show();
    } else {
        m_chevron->setExpanded(*expanded);
    }
    refreshAccessible();
    place();
    updateGeometry();
    update();
}

void ExecutionProcessRow::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Removing the tap under the pointer has to end the hover as well.
    if (!m_onTap) m_hover = false;
    update();
}

void ExecutionProcessRow::setColor(ColorFn color) {
    m_color = std::move(color);
    update();
    if (m_chevron) m_chevron->update();
}

// Hover wins over the custom colour, but only on a tappable row. The meta text does not use this
// and stays inkDim.
QColor ExecutionProcessRow::textColor() const {
    if (m_onTap && m_hover) return KeltoColors::inkMuted();
    return m_color ? m_color() : KeltoColors::inkDim();
}

void ExecutionProcessRow::refreshAccessible() {
    setAccessibleName(m_title.text());
    if (!m_expanded) {
        setAccessibleDescription(QString());
        return;
    }
    setAccessibleDescription(S::isEn() ? (*m_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"))
                                       : QString::fromUtf8(*m_expanded ? "已展开" : "已折叠"));
}

// At width 300 with a leading widget 13 wide and a chevron, 20 + 16 is fixed and 264 free: the
// title may take 105.6 and the meta 158.4. A title of 60 and a meta of 200 get 60 and 158.4, as
// the title's unused share is not passed on. The meta then starts at 80 and the chevron at 242.4,
// right after the text and not at the row's end.
ExecutionProcessRow::Geometry ExecutionProcessRow::geometryAt(double width) const {
    Geometry g;
    double x = 0;
    if (m_leading) x += m_leading->sizeHint().width() + kLeadingGap;
    double fixed = x;
    if (m_trailing) fixed += kTrailingGap + m_trailing->sizeHint().width();
    if (m_expanded) fixed += kChevronGap + kChevronSize;
    // Stops at zero when the fixed parts alone are wider than the row, so text widths never turn
    // negative.
    const double free = std::max(0.0, width - fixed);
    const double titleNatural = std::ceil(m_title.naturalWidth());
    g.titleX = x;
    if (m_meta.isEmpty()) {
        g.titleWidth = std::min(titleNatural, free);
    } else {
        // Both texts are loose flexible slots of two and three fifths.
        g.titleWidth = std::min(titleNatural, free * 2 / 5);
        g.metaWidth = std::min(std::ceil(m_metaLayout.naturalWidth()), free * 3 / 5);
    }
    g.metaX = g.titleX + g.titleWidth;
    g.trailingX = g.metaX + g.metaWidth + (m_trailing ? kTrailingGap : 0);
    g.chevronX = g.trailingX + (m_trailing ? m_trailing->sizeHint().width() : 0) + kChevronGap;
    return g;
}

bool ExecutionProcessRow::isTitleCut() const { return m_title.isCutAt(geometryAt(width()).titleWidth); }

// Has to run after anything that changes a text, a child or the row's size, since no layout moves
// the children.
void ExecutionProcessRow::place() {
    const Geometry g = geometryAt(width());
    if (m_leading) {
        const QSize s = m_leading->sizeHint();
        m_leading->setGeometry(0, (height() - s.height()) / 2, s.width(), s.height());
    }
    if (m_trailing) {
        const QSize s = m_trailing->sizeHint();
        m_trailing->setGeometry(int(std::round(g.trailingX)), (height() - s.height()) / 2, s.width(), s.height());
    }
    if (m_chevron) m_chevron->move(int(std::round(g.chevronX)), int(std::round((height() - kChevronSize) / 2)));
}

// Adds up the same parts and gaps as geometryAt(); a new part has to go into both. The height is
// 24 unless the leading or trailing widget is taller.
QSize ExecutionProcessRow::sizeHint() const {
    double w = std::ceil(m_title.naturalWidth());
    if (!m_meta.isEmpty()) w += std::ceil(m_metaLayout.naturalWidth());
    if (m_leading) w += m_leading->sizeHint().width() + kLeadingGap;
    if (m_trailing) w += kTrailingGap + m_trailing->sizeHint().width();
    if (m_expanded) w += kChevronGap + kChevronSize;
    int h = kMinHeight;
    if (m_leading) h = std::max(h, m_leading->sizeHint().height());
    if (m_trailing) h = std::max(h, m_trailing->sizeHint().height());
    return {int(std::ceil(w)), h};
}

// Zero width lets the row shrink, with its texts cut, instead of widening its parent.
QSize ExecutionProcessRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ExecutionProcessRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_onTap && m_hover) KeltoBoxPainter::paint(p, KeltoBox{QRectF(rect()), 6, KeltoColors::inkWellHover()});
    const Geometry g = geometryAt(width());
    const QColor color = textColor();
    const double top = (height() - kTextLine) / 2;
    m_title.paint(p, QRectF(g.titleX, top, g.titleWidth, kTextLine), color);
    if (!m_meta.isEmpty()) m_metaLayout.paint(p, QRectF(g.metaX, top, g.metaWidth, kTextLine), KeltoColors::inkDim());
}

void ExecutionProcessRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    place();
}

void ExecutionProcessRow::enterEvent(QEnterEvent* event) {
    m_hover = bool(m_onTap);
    update();
    if (m_chevron) m_chevron->update();
    QAbstractButton::enterEvent(event);
}

void ExecutionProcessRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    if (m_chevron) m_chevron->update();
    QAbstractButton::leaveEvent(event);
}

void ExecutionProcessRow::mousePressEvent(QMouseEvent* event) {
    // Ignoring the press passes it to the parent and keeps the button from ever reporting a click.
    if (!m_onTap) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

bool ExecutionProcessRow::event(QEvent* event) {
    // Keeps the button from reacting to keys such as Space when there is nothing to tap; the key
    // goes on to the parent.
    if (event->type() == QEvent::KeyPress && !m_onTap) return false;
    if (event->type() == QEvent::LayoutRequest) {
        // A leading or trailing widget changed its size.
        place();
        updateGeometry();
        update();
    }
    return QAbstractButton::event(event);
}

}  // namespace kelto
