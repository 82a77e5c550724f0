/*
 * Draws and runs the small controls of the sign-in page with its own painting on top of Qt's
 * button, line edit and widget bases. Hover, press and enabled changes set a target on a
 * LaunchTween, whose ticks call update(), and the paint handler then reads the eased value.
 * Pulsing parts share an outside animation that they hold weakly, and they draw a still dot once
 * it is gone. Paint handlers ask KeltoColors afresh, while the text field bakes its colours into a
 * style sheet and has to rebuild that when the appearance changes. Size hints and paint handlers
 * repeat the same pixel widths, so change both together.
 */
#include "app/accounts/views/launch_controls.h"

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>

#include <cmath>

namespace kelto {

using colormath::withAlpha;

namespace launchstyle {

KeltoTextStyle mono() {
    KeltoTextStyle style{12, 500, 1.2};
    style.letterSpacing = 0.6;
    style.mono = true;
    return style;
}

// Judged from the paper colour on each call, so callers that ask while painting follow a palette
// change without keeping any state.
bool darkPage() { return colormath::isDark(KeltoColors::paper()); }

}  // namespace launchstyle

namespace {

QFont fontOf(int px, int weight) { return KeltoTextBlock::fontOf(KeltoTextStyle{px, weight, 1.0}); }

// Fractional advance width; size hints round it up, while paint handlers use it unrounded to
// centre their content.
double textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// Draws one line of text vertically centred in `box` from its left edge.
void drawLine(QPainter& painter, const QRectF& box, const QFont& font, const QString& text, const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    // TextSingleLine turns line breaks into spaces. The text is clipped to the box, which is why
    // callers that size the box from textWidth() add 1 px, so that rounding can't cut the last
    // glyph.
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Our own caret replaces Qt's, and passwords show "•".
class LaunchFieldStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // A width of zero hides Qt's caret; LaunchField::paintEvent draws the replacement.
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// One style object serves all the fields, because QWidget::setStyle takes no ownership. The
// application owns it, and the QPointer turns null when it is deleted, so a later call builds a
// new one instead of returning a dangling pointer.
QStyle* launchFieldStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new LaunchFieldStyle;
        style->setParent(qApp);
    }
    return style;
}

// What a screen reader learns of a password field: its name and that it
// holds a password, never the text.
class PasswordFieldAccessible : public QAccessibleWidget {
public:
    explicit PasswordFieldAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override {
        // Only the value is held back; the name, description and other texts still come from the
        // base class.
        if (t == QAccessible::Value) return {};
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The base class treats the field as a plain widget, so the password and editable flags
        // have to be added here.
        s.passwordEdit = true;
        s.editable = true;
        return s;
    }
};

// Qt offers objects of many classes to this factory. A null return means "not mine" and lets Qt go
// on to its other factories, so plain LaunchFields keep the standard line edit interface.
QAccessibleInterface* passwordFieldFactory(const QString&, QObject* object) {
    auto* field = qobject_cast<LaunchField*>(object);
    if (field && field->isPassword()) return new PasswordFieldAccessible(field);
    return nullptr;
}

// The flag limits this to the first password field built; the factory then serves the later ones
// too.
void installPasswordAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(passwordFieldFactory);
}

}  // namespace

// --- tween ---

LaunchTween::LaunchTween(double value, int durationMs, QObject* parent)
    : QObject(parent), m_run(new KeltoAnimationController(durationMs, 1.0, this)), m_from(value), m_to(value) {
    // The run is created at 1.0, so value() returns m_to, here equal to the starting value, until
    // the first setTarget().
    connect(m_run, &KeltoAnimation::valueChanged, this, &LaunchTween::changed);
}

// Linear mix of the two ends by the run's progress: from 1.0 to 0.76 at progress 0.5 gives 0.88.
double LaunchTween::value() const { return m_from + (m_to - m_from) * m_run->value(); }

void LaunchTween::setTarget(double target) {
    // Compared with the target, not the current value, so repeating a target in mid-run doesn't
    // restart the easing.
    if (target == m_to) return;
    // Must come before the next two lines, since value() reads m_to and the run's progress.
    // Starting from the value drawn now avoids a jump: on the way from 1.0 to 0.88 at progress
    // 0.5, a new target of 0.76 eases from 0.94.
    m_from = value();
    m_to = target;
    m_run->forward(0.0);
}

// --- pulse dot ---

LaunchPulseDot::LaunchPulseDot(std::function<QColor()> color, KeltoAnimation* pulse, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPulse(pulse);
}

// Drops the old connection before making the new one, so a replaced animation no longer repaints
// this dot. Passing null leaves the dot still, painted as for pulse value 0.
void LaunchPulseDot::setPulse(KeltoAnimation* pulse) {
    if (pulse == m_pulse) return;
    disconnect(m_connection);
    m_pulse = pulse;
    if (pulse) m_connection = connect(pulse, &KeltoAnimation::valueChanged, this, [this] { update(); });
    update();
}

// At t = 0 the halo has the core's radius of 3.5 and is hidden behind it. At 0.5 it has radius
// 5.75 and alpha 0.16, and at 1 it reaches radius 8 with alpha 0. That is half of the widget's 16
// px, so the halo isn't cut off at the edge.
LaunchPulseDot::Circles LaunchPulseDot::circlesAt(double t) { return {3.5 + 4.5 * t, (1 - t) * 0.32, 3.5}; }

// Static so that LaunchPrimaryButton can draw the same dot inside its own paint handler. The
// painter's state is saved and restored because that button goes on to draw its label with it.
void LaunchPulseDot::paintDot(QPainter& painter, QPointF centre, const QColor& color, double t) {
    const Circles c = circlesAt(t);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Scaled by the colour's own alpha, so a translucent dot gets an equally weakened halo.
    painter.setBrush(withAlpha(color, c.haloAlpha * color.alphaF()));
    painter.drawEllipse(centre, c.haloRadius, c.haloRadius);
    painter.setBrush(color);
    painter.drawEllipse(centre, c.coreRadius, c.coreRadius);
    painter.restore();
}

void LaunchPulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDot(painter, QRectF(rect()).center(), m_color(), m_pulse ? m_pulse->value() : 0.0);
}

// --- primary button ---

LaunchPrimaryButton::LaunchPrimaryButton(const QString& label, std::function<void()> onPress, KeltoAnimation* pulse,
                                         QWidget* parent)
    : QAbstractButton(parent), m_onPress(std::move(onPress)), m_fill(new LaunchTween(1.0, 120, this)), m_pulse(pulse) {
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_fill, &LaunchTween::changed, this, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this, [this] { updateFill(); });
    connect(this, &QAbstractButton::released, this, [this] { updateFill(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A busy button stays enabled and keeps its focus and hover look; the click is dropped
        // here instead.
        if (!m_busy && m_onPress) m_onPress();
    });
    if (pulse)
        connect(pulse, &KeltoAnimation::valueChanged, this, [this] {
            // The pulse ticks all the time it runs, but only the busy form shows it, so an idle
            // button skips the repaint.
            if (m_busy) update();
        });
}

void LaunchPrimaryButton::setLabel(const QString& label) {
    if (label == text()) return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void LaunchPrimaryButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    // The busy form is 22 px wider, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

// Being held down wins over hover. After the release the fill eases back to 0.88 if the pointer is
// still inside, otherwise to 1.0.
void LaunchPrimaryButton::updateFill() { m_fill->setTarget(isDown() ? 0.76 : m_hovered ? 0.88 : 1.0); }

void LaunchPrimaryButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    updateFill();
    QAbstractButton::enterEvent(event);
}

void LaunchPrimaryButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    updateFill();
    QAbstractButton::leaveEvent(event);
}

QSize LaunchPrimaryButton::sizeHint() const {
    const double label = textWidth(fontOf(13, 600), text());
    // The 22 px are the 16 px dot and a 6 px gap, and the 40 px are 20 on each side. A label of
    // 52.3 px gives 93 when idle and 115 when busy.
    return {int(std::ceil(label + (m_busy ? 22 : 0) + 40)), 40};
}

QSize LaunchPrimaryButton::minimumSizeHint() const { return sizeHint(); }

void LaunchPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(KeltoColors::ink(), m_fill->value()));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QFont font = fontOf(13, 600);
    const double label = textWidth(font, text());
    const double content = label + (m_busy ? 22 : 0);
    // Dot and label are centred as one group. In a busy button 200 px wide with a 58 px label, the
    // content is 80 px, x starts at 60, the dot's centre is at 68 and the label begins at 82.
    double x = box.center().x() - content / 2;
    const QColor paper = KeltoColors::paper();
    if (m_busy) {
        LaunchPulseDot::paintDot(painter, QPointF(x + 8, box.center().y()), paper, m_pulse ? m_pulse->value() : 0);
        x += 22;
    }
    drawLine(painter, QRectF(x, 0, label + 1, box.height()), font, text(), paper);
}

// --- secondary button ---

LaunchSecondaryButton::LaunchSecondaryButton(const QString& label, std::function<void()> onPress,
                                             std::optional<IconGlyph> icon, bool bordered, bool large, QWidget* parent)
    : QAbstractButton(parent),
      m_icon(std::move(icon)),
      m_bordered(bordered),
      m_large(large),
      m_fill(new LaunchTween(0.0, 120, this)) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(large ? 40 : 32);
    connect(m_fill, &LaunchTween::changed, this, [this] { update(); });
    // Reads m_onPress at the time of the click, so setOnPress() can swap the handler without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPress) m_onPress();
    });
    // Goes last and through the setter, so a button built without a handler starts out disabled.
    // It needs m_fill, which updateFill() uses.
    setOnPress(std::move(onPress));
}

void LaunchSecondaryButton::setOnPress(std::function<void()> onPress) {
    m_onPress = std::move(onPress);
    // Whether a handler is present decides the enabled state. An empty function disables the
    // button, and the paint handler then fades it.
    setEnabled(bool(m_onPress));
    updateFill();
    update();
}

void LaunchSecondaryButton::updateFill() {
    // The fill is a faint ink tint, stronger on dark paper, and it is 0 while the button is
    // disabled even with the pointer over it.
    m_fill->setTarget(m_hovered && isEnabled() ? (launchstyle::darkPage() ? 0.08 : 0.05) : 0.0);
}

void LaunchSecondaryButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    updateFill();
    QAbstractButton::enterEvent(event);
}

void LaunchSecondaryButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    updateFill();
    QAbstractButton::leaveEvent(event);
}

void LaunchSecondaryButton::changeEvent(QEvent* event) {
    // Also covers the button being disabled through a parent, which doesn't pass through
    // setOnPress(). When both paths run, the second setTarget() sees the same target and does
    // nothing.
    if (event->type() == QEvent::EnabledChange) updateFill();
    QAbstractButton::changeEvent(event);
}

QSize LaunchSecondaryButton::sizeHint() const {
    const double label = textWidth(fontOf(13, 500), text());
    // The icon takes 14 px plus a 7 px gap, and each side keeps 14 px; the paint handler uses the
    // same 21.
    return {int(std::ceil(label + (m_icon ? 21 : 0) + 28)), m_large ? 40 : 32};
}

void LaunchSecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // Inset by half the 1 px pen, so the border's stroke lies inside the widget instead of being
    // half cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_bordered ? QPen(KeltoColors::divider(), 1) : Qt::NoPen);
    painter.setBrush(withAlpha(KeltoColors::ink(), m_fill->value()));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QFont font = fontOf(13, 500);
    const double label = textWidth(font, text());
    const double content = label + (m_icon ? 21 : 0);
    double x = width() / 2.0 - content / 2;
    if (m_icon) {
        KeltoIcon::paintGlyph(painter, QRectF(x, (height() - 14) / 2.0, 14, 14), *m_icon, 14, KeltoColors::inkMuted());
        x += 21;
    }
    drawLine(painter, QRectF(x, 0, label + 1, height()), font, text(), KeltoColors::ink());
}

// --- link ---

LaunchLink::LaunchLink(const QString& label, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

QSize LaunchLink::sizeHint() const {
    // The extra pixel is slack against clipping; the height is 16.8 rounded up to 17.
    return {int(std::ceil(textWidth(fontOf(12, 500), text()))) + 1, int(std::ceil(12 * 1.4))};
}

void LaunchLink::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LaunchLink::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void LaunchLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawLine(painter, QRectF(rect()), fontOf(12, 500), text(),
             m_hovered ? KeltoColors::ink() : KeltoColors::inkMuted());
}

// --- field ---

LaunchField::LaunchField(const QString& placeholder, bool password, QWidget* parent)
    : QLineEdit(parent), m_password(password) {
    if (password) installPasswordAccessibility();
    setStyle(launchFieldStyle());
    setFrame(false);
    setPlaceholderText(placeholder);
    setFont(KeltoTextBlock::fontOf(KeltoTextStyle{13, 400, 1.2}));
    setFixedHeight(40);
    setTextMargins(14, 0, 14, 0);
    if (password) setEchoMode(QLineEdit::Password);
    applyColors();
    // Both signals are needed: deleting forwards changes the text without moving the cursor, and
    // the arrow keys do the reverse.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
    connect(this, &QLineEdit::textChanged, this, [this] { restartBlink(); });
}

void LaunchField::setTrailingWidth(int width) {
    m_trailing = width;
    // Adds to the normal 14 px margin, so a 38 px trailing control gives a right margin of 52 and
    // the text stops before it.
    setTextMargins(14, 0, 14 + width, 0);
}

QSize LaunchField::sizeHint() const { return {QLineEdit::sizeHint().width(), 40}; }

// The sheet holds the ink colour as fixed text, so a new palette reaches the field only by running
// this again. HexArgb keeps the colour's alpha. The placeholder has its own, dimmer colour, which
// is set through the palette.
void LaunchField::applyColors() {
    // Our sheet takes over the theme's field box; the outline is ours.
    setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; color: %1; }")
                      .arg(KeltoColors::ink().name(QColor::HexArgb)));
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, KeltoColors::inkDim());
    setPalette(p);
}

bool LaunchField::event(QEvent* event) {
    if (event->type() == KeltoAppearanceScope::changeEventType()) applyColors();
    return QLineEdit::event(event);
}

// Shows the caret at once and starts a new 500 ms half-period, dropping the old timer. The caret
// thus stays solid while typing: keys 200 ms apart restart the wait before it can toggle. Without
// focus no timer is started.
void LaunchField::restartBlink() {
    m_caretOn = true;
    m_blink.cancel();
    if (hasFocus()) {
        m_blink = Clock::current().repeating(
            500,
            [this] {
                m_caretOn = !m_caretOn;
                update();
            },
            this);
    }
    update();
}

void LaunchField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    restartBlink();
}

void LaunchField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Stops the ticks for a field that shows no caret; the repaint below also takes away the focus
    // outline.
    m_blink.cancel();
    update();
}

void LaunchField::paintEvent(QPaintEvent* event) {
    // The base class draws the text first, and the outline and caret then go on top of it.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = launchstyle::darkPage();
    QPen pen(withAlpha(KeltoColors::inkFaint(), dark ? 0.28 : 0.22), 1.0);
    // Disabled is tested before focus, so its fainter outline wins.
    if (!isEnabled())
        pen = QPen(withAlpha(KeltoColors::inkFaint(), 0.12), 1.0);
    else if (hasFocus())
        pen = QPen(KeltoColors::skyDeep(), 1.2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half the pen width keeps the whole stroke inside the widget: 0.5 for the normal outline, 0.6
    // for the focused one.
    const double inset = pen.widthF() / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
    if (isCaretShown() && !hasSelectedText() && !isReadOnly()) {
        const QRect cursor = cursorRect();
        const double h = QFontMetricsF(font()).height();
        // The centre is a whole pixel, so 0.5 moves to that pixel's middle and 0.75 takes off half
        // the caret's width. A centre of 20 paints from 19.75 to 21.25.
        painter.fillRect(QRectF(cursor.center().x() + 0.5 - 0.75, (height() - h) / 2, 1.5, h), KeltoColors::skyDeep());
    }
}

// --- field toggle ---

LaunchFieldToggle::LaunchFieldToggle(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab but not focused by a click, so tapping the eye while typing leaves the
    // focus and caret in the field.
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(38);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

void LaunchFieldToggle::setGlyph(const IconGlyph& icon, const QString& tooltip) {
    m_icon = icon;
    setToolTip(tooltip);
    // The control shows only an icon, so the tooltip doubles as its name for screen readers.
    setAccessibleName(tooltip);
    update();
}

void LaunchFieldToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KeltoIcon::paintGlyph(painter, QRectF(rect()), m_icon, 15, KeltoColors::inkDim());
}

// --- error notice ---

namespace {
constexpr int kNoticeLeft = 10, kNoticeTop = 10, kNoticeRight = 14, kNoticeBottom = 10;
// Left margin, 14 px icon and 8 px gap: the text starts at 32.
constexpr int kNoticeTextLeft = kNoticeLeft + 14 + 8;
}  // namespace

LaunchErrorNotice::LaunchErrorNotice(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("auth-launch-error"));
    m_text = new KeltoTextBlock(
        message, KeltoTextStyle{13, 400, 1.5}, [] { return KeltoColors::ink(); }, this);
    setAccessibleName(message);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The message wraps, so the layout must ask heightForWidth() for the real height; the fixed
    // vertical policy then holds the box to it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNoticeTextLeft, kNoticeTop, kNoticeRight, kNoticeBottom);
    row->addWidget(m_text);
}

void LaunchErrorNotice::setMessage(const QString& message) {
    m_text->setText(message);
    setAccessibleName(message);
    // A new message may wrap to a different number of lines, so the layout has to measure the
    // height again.
    updateGeometry();
}

QString LaunchErrorNotice::message() const { return m_text->text(); }

int LaunchErrorNotice::heightForWidth(int width) const {
    // Must use the same margins as the row layout in the constructor. At 320 the text gets 274 px,
    // and 20 px of padding is added to its height. The floor of 1 keeps widths under 47 from
    // asking for a zero or negative text width.
    return m_text->heightForWidth(std::max(1, width - kNoticeTextLeft - kNoticeRight)) + kNoticeTop + kNoticeBottom;
}

QSize LaunchErrorNotice::sizeHint() const { return {320, heightForWidth(320)}; }

void LaunchErrorNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor danger = KeltoColors::danger();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(box, withAlpha(danger, launchstyle::darkPage() ? 0.12 : 0.07));
    painter.save();
    // The clip makes the 2 px line on the left follow the rounded corners; restoring the painter
    // lifts it before the icon is drawn.
    painter.setClipPath(box);
    painter.fillRect(QRectF(0, 0, 2, height()), danger);
    painter.restore();
    // The 2.5 px offset puts the icon at about the middle of the first text line, not of the whole
    // box.
    KeltoIcon::paintGlyph(painter, QRectF(kNoticeLeft, kNoticeTop + 2.5, 14, 14), launchstyle::kAlert, 14, danger);
}

// --- step row ---

LaunchStepRow::LaunchStepRow(int number, const QString& label, LaunchStep state, KeltoAnimation* pulse, QWidget* parent)
    : QWidget(parent),
      m_number(QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'))),
      m_label(label),
      m_state(state) {
    setFixedHeight(28);
    setAccessibleName(label);
    if (state == LaunchStep::current) {
        m_dot = new LaunchPulseDot([] { return KeltoColors::skyDeep(); }, pulse, this);
        // Centres the 16 px dot in the marker column, which is 18 px wide and starts at 26: x is
        // 27, and y is (28 - 16) / 2 = 6. Only the current step owns a dot; the paint handler
        // draws the markers of the other states.
        m_dot->move(26 + 1, 6);
    }
}

QSize LaunchStepRow::sizeHint() const {
    // The 52 px are the number column of 26, the marker of 18 and a gap of 8, the same sum as
    // `left` in the paint handler.
    return {int(std::ceil(52 + KeltoTextBlock::naturalWidth(m_label, KeltoTextStyle{13, 500, 1.2}))), 28};
}

void LaunchStepRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const KeltoTextStyle mono = launchstyle::mono();
    const double monoLine = KeltoTextBlock::lineHeight(mono);
    KeltoTextBlock::paint(painter, QRectF(0, (h - monoLine) / 2 - 1, 26, monoLine), m_number, mono,
                          KeltoColors::inkDim());
    const QRectF marker(26, (h - 18) / 2, 18, 18);
    if (m_state == LaunchStep::done) {
        KeltoIcon::paintGlyph(painter, marker, launchstyle::kCheck, 13, KeltoColors::inkMuted());
    } else if (m_state == LaunchStep::pending) {
        painter.setPen(QPen(KeltoColors::inkFaint(), 1.2));
        painter.setBrush(Qt::NoBrush);
        // Less half of the 1.2 px pen, so the ring's outer edge has radius 3.5, the same as the
        // core of the pulsing dot.
        painter.drawEllipse(marker.center(), 3.5 - 0.6, 3.5 - 0.6);
    }
    const bool current = m_state == LaunchStep::current;
    const QFont font = KeltoTextBlock::fontOf(KeltoTextStyle{13, current ? 500 : 400, 1.2});
    const QColor color = current                       ? KeltoColors::ink()
                         : m_state == LaunchStep::done ? KeltoColors::inkMuted()
                                                       : KeltoColors::inkDim();
    const double left = 26 + 18 + 8;
    // Kept at zero or above for rows narrower than the columns; a label that doesn't fit ends in
    // an ellipsis.
    const double room = std::max(0.0, width() - left);
    const QString shown = QFontMetricsF(font).elidedText(m_label, Qt::ElideRight, room);
    drawLine(painter, QRectF(left, 0, room, h), font, shown, color);
}

// --- status row ---

LaunchStatusRow::LaunchStatusRow(const QString& text, KeltoAnimation* pulse, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Created without a parent: adding it to the installed layout makes this row its parent and
    // owner, as with the text below.
    row->addWidget(new LaunchPulseDot([] { return KeltoColors::skyDeep(); }, pulse), 0, Qt::AlignVCenter);
    m_text = new KeltoTextBlock(text, KeltoTextStyle{13, 400, 1.35}, [] { return KeltoColors::inkMuted(); });
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the dot and text stay together on the left.
    row->addStretch();
    setAccessibleName(text);
}

QString LaunchStatusRow::text() const { return m_text->text(); }

QSize LaunchStatusRow::sizeHint() const { return layout()->sizeHint(); }

}  // namespace kelto
