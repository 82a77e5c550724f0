/*
 * Draws a command's status label and, once the command is done or has failed, lets a tap unfold
 * the command text below it. setState takes in new data: it stores the state, refills the body
 * label and has refreshLabel rebuild the painted text. The body's visibility, the widget's height
 * and the chevron's turn follow one animation value, which toggle drives and whose signal asks for
 * a new layout. The body is laid out at full height, so the widget's growing edge uncovers it.
 */
#include "app/conversation/views/process_command_status_line.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"

namespace kelto {

namespace {

constexpr double kPadding = 2;
constexpr double kBodyTop = 5;
constexpr double kChevronSize = 15;
constexpr double kChevronGap = 2;

// A running label contains the command itself and gets the monospace face; a finished one is plain
// wording.
QFont labelFont(bool monospace) {
    QFont font = monospace ? KeltoFonts::monospace(13) : KeltoFonts::text(13, 600);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

ProcessCommandStatusLine::ProcessCommandStatusLine(const QString& command, bool done, bool failed, QWidget* parent)
    : KeltoInkWell(parent) {
    radius = 6;
    hoverColor = [] { return KeltoColors::inkWellHover(); };
    onTap = [this] { toggle(); };
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_body = new QLabel(this);
    QFont bodyFont = KeltoFonts::monospace(12);
    bodyFont.setWeight(QFont::Medium);
    m_body->setFont(bodyFont);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->setObjectName(QStringLiteral("process-command-text"));

    m_body->hide();
    connect(&m_size, &KeltoAnimationController::valueChanged, this, [this] {
        m_body->setVisible(m_size.value() > 0);
        updateGeometry();
        update();
    });
    // Comes last, because setState writes to the body label and reads the animation value.
    setState(command, done, failed);
}

void ProcessCommandStatusLine::setState(const QString& command, bool done, bool failed) {
    m_command = command;
    m_done = done;
    m_failed = failed;
    // A line put back to running can't stay open, so it closes without animation; a state that is
    // still expandable keeps its open body.
    if (!isExpandable() && m_expanded) {
        m_expanded = false;
        m_size.setValue(0);
    }
    m_body->setVisible(m_size.value() > 0);
    setCursor(isExpandable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_body->setText(command);
    // A style sheet of its own: under the theme's sheet a label's palette is
    // not what it paints with.
    const QColor bodyColor = colormath::withAlpha(KeltoColors::inkMuted(), 0.82);
    m_body->setStyleSheet(QStringLiteral("QLabel { color: rgba(%1, %2, %3, %4); background: transparent; }")
                              .arg(bodyColor.red())
                              .arg(bodyColor.green())
                              .arg(bodyColor.blue())
                              .arg(bodyColor.alpha()));
    refreshLabel();
}

QString ProcessCommandStatusLine::label() const {
    if (m_failed) return QString::fromUtf8("命令执行失败");
    if (m_done) return QString::fromUtf8("已执行命令");
    return QString::fromUtf8("执行命令：") + m_command;
}

QColor ProcessCommandStatusLine::labelColor() const {
    if (m_failed) return KeltoColors::danger();
    if (m_done) return KeltoColors::inkDim();
    return KeltoColors::inkMuted();
}

// Eased here and not in the animation, so the visibility tests work on the raw value.
double ProcessCommandStatusLine::openness() const { return motion::kEaseOutCubic.transform(m_size.value()); }

void ProcessCommandStatusLine::refreshLabel() {
    const bool expandable = isExpandable();
    // A finished command's label is one line; a running one wraps freely.
    m_label = ProcessTextLayout(label(), labelFont(!expandable), 13 * 1.35, expandable ? 1 : 0);
    setAccessibleName(label());
    updateGeometry();
    update();
}

void ProcessCommandStatusLine::toggle() {
    if (!isExpandable()) return;
    // The flag flips before the animation ends: it tells where the body is heading, not how far it
    // has come.
    m_expanded = !m_expanded;
    if (desktopappearance::reduceMotion()) {
        m_size.setValue(m_expanded ? 1 : 0);
    } else if (m_expanded) {
        m_size.forward();
    } else {
        m_size.reverse();
    }
}

double ProcessCommandStatusLine::labelWidth(double width) const {
    if (!isExpandable()) return width;
    // Room for the chevron is taken off before the text is laid out: a width of 200 leaves 183 for
    // the label. The floor of 1 keeps very narrow widths from reaching zero or below.
    return std::max(1.0, width - kChevronGap - kChevronSize);
}

int ProcessCommandStatusLine::bodyHeight(int width) const {
    return int(std::ceil(kBodyTop + m_body->heightForWidth(std::max(1, width))));
}

QSize ProcessCommandStatusLine::sizeHint() const {
    double w = m_label.naturalWidth();
    if (isExpandable()) w += kChevronGap + kChevronSize;
    const int width = int(std::ceil(w));
    return {width, heightForWidth(width)};
}

QSize ProcessCommandStatusLine::minimumSizeHint() const { return {0, heightForWidth(200)}; }

int ProcessCommandStatusLine::heightForWidth(int width) const {
    const double label = m_label.heightFor(labelWidth(width));
    // The body counts by its openness. With a label 17.55 high and body text 16 high, the height
    // is ceil(21.55) = 22 closed and ceil(4 + 17.55 + 21) = 43 open.
    return int(std::ceil(kPadding * 2 + label + openness() * bodyHeight(width)));
}

bool ProcessCommandStatusLine::event(QEvent* event) {
    // The command's colour is a style sheet: set it again for a new palette.
    if (event->type() == KeltoAppearanceScope::changeEventType()) setState(m_command, m_done, m_failed);
    return KeltoInkWell::event(event);
}

void ProcessCommandStatusLine::resizeEvent(QResizeEvent* event) {
    KeltoInkWell::resizeEvent(event);
    const int w = event->size().width();
    // The body starts below the upper padding, the label and the gap, and gets its full height
    // whatever the openness, since a child is clipped to its parent.
    const double top = kPadding + m_label.heightFor(labelWidth(w)) + kBodyTop;
    m_body->setGeometry(0, int(std::round(top)), w, m_body->heightForWidth(std::max(1, w)));
}

void ProcessCommandStatusLine::paintEvent(QPaintEvent* event) {
    KeltoInkWell::paintEvent(event);
    const double labelH = m_label.heightFor(labelWidth(width()));
    QPainter painter(this);
    const QColor color = labelColor();
    const bool expandable = isExpandable();
    const double lw = labelWidth(width());
    m_label.paint(painter, QRectF(0, kPadding, lw, labelH),
                  colormath::withAlpha(color, (expandable ? 0.72 : 0.86) * color.alphaF()));
    if (!expandable) return;
    // The chevron follows the text, but a label longer than its room pushes it no further than the
    // right edge, where lw + 2 + 15 is the widget's width.
    const double textW = std::min(lw, m_label.naturalWidth());
    const QRectF chevron(textW + kChevronGap, kPadding + (13 * 1.35 - kChevronSize) / 2, kChevronSize, kChevronSize);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(chevron.center());
    painter.rotate(90 * openness());
    painter.translate(-chevron.center());
    KeltoIcon::paintGlyph(painter, chevron, IconGlyph::lucide(kChevronGlyph), kChevronSize,
                          colormath::withAlpha(color, 0.68 * color.alphaF()));
}

}  // namespace kelto
