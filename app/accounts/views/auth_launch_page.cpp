/*
 * Builds the animated sign-in screen and keeps it in step with the login state. setInputs(), the
 * password attempt and the constructor feed flags to phase(), and syncPhase() turns a changed
 * phase into a new action slot that cross-fades with the old one. layOut() places the parts by
 * hand for a wide or a narrow page, while applyLooks() multiplies the intro, the leave and each
 * slot's own fade into one look per widget. A leave animation drives followLeave(), which measures
 * the flight of the brand mark once and hides the workbench's anchor until the mark has nearly
 * replaced it. The animation callbacks reach applyLooks(), so every part it touches must exist
 * before the controllers are connected.
 */
#include "app/accounts/views/auth_launch_page.h"

#include "app/accounts/views/launch_controls.h"
#include "app/accounts/views/launch_sign_in_form.h"
#include "app/ui/build_info.h"
#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/mist_frame.h"
#include "app/ui/motion_curves.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_particle_stage.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/launch_handoff_anchor.h"
#include "engine/detach.h"
#include "engine/outcome.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelto {

using namespace launchpage;

namespace {

constexpr motion::CubicCurve kSwitchOut{0.55, 0.055, 0.675, 0.19};

struct Run {
    QString text;
    // A function rather than a colour, so paintRuns() asks for the current palette at each paint
    // and a change of appearance needs a repaint, not new runs.
    std::function<QColor()> color;
};

// Measures run by run, exactly as paintRuns() advances, so a size hint built from this sum matches
// where the last run ends. Measuring the joined string instead could differ through kerning across
// run borders.
double runsWidth(const QFont& font, const std::vector<Run>& runs) {
    double w = 0;
    for (const Run& run : runs) w += QFontMetricsF(font).horizontalAdvance(run.text);
    return w;
}

void paintRuns(QPainter& painter, const QRectF& box, const QFont& font, const std::vector<Run>& runs) {
    painter.setFont(font);
    double x = box.left();
    for (const Run& run : runs) {
        painter.setPen(run.color());
        const double w = QFontMetricsF(font).horizontalAdvance(run.text);
        // The extra pixel gives the run slack against being clipped by a fractional width. The pen
        // moves on by w alone, so the slack does not widen the gaps between runs.
        painter.drawText(QRectF(x, box.top(), w + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, run.text);
        x += w;
    }
}

KeltoMotionEffect::Look lookOf(double opacity, double dy) { return {opacity, 1, {}, {0, dy}}; }

// What a widget over the stage paints, kept as an image: Qt paints it again
// under every stage frame, and its glyphs (the slogan's as paths) cost far
// more than one plain blend. Made again when the size, the pixel ratio or
// what `key` sums up (text, style, colours) changes.
class PaintCache {
public:
    // The key must cover everything the paint callback reads apart from size and pixel ratio,
    // because a match skips the callback and shows the old image. The first draw makes an image in
    // any case, since an empty QImage has no size that could equal a non-empty one.
    template <typename Paint>
    void draw(QWidget* widget, const QString& key, Paint paint) {
        const double ratio = widget->devicePixelRatioF();
        // Rounded up so that the image covers the last partial pixel: a widget 101 wide at ratio
        // 1.5 needs 151.5 pixels and gets 152.
        const QSize pixels(int(std::ceil(widget->width() * ratio)), int(std::ceil(widget->height() * ratio)));
        if (pixels.isEmpty()) return;
        if (pixels != m_image.size() || ratio != m_ratio || key != m_key) {
            m_ratio = ratio;
            m_key = key;
            m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so the callback draws in the widget's logical
            // coordinates and the image later lands at its logical size. Without it a ratio of 2
            // would draw the text at half size in one corner.
            m_image.setDevicePixelRatio(ratio);
            m_image.fill(Qt::transparent);
            QPainter painter(&m_image);
            paint(painter);
        }
        QPainter(widget).drawImage(QPoint(0, 0), m_image);
    }

private:
    QImage m_image;
    double m_ratio = 0;
    QString m_key;
};

// rgba() includes alpha, so two colours that differ in opacity alone still give different keys.
// Opaque black, for example, becomes ff000000.
QString colorKey(const QColor& color) { return QString::number(color.rgba(), 16); }

// A slogan line: a text block drawn from its image while its glyphs are so
// large that Qt fills their outlines at every paint. Smaller ones come from
// Qt's glyph cache, and drawn into an image first they would lose the gamma
// of a direct draw.
class LaunchSloganText : public KeltoTextBlock {
public:
    using KeltoTextBlock::KeltoTextBlock;

protected:
    void paintEvent(QPaintEvent* event) override {
        const KeltoTextStyle s = style();
        // The limit is tested in device pixels, not logical ones. Text of 40 px is drawn directly
        // at ratio 1, but at ratio 2 it counts as 80 and goes through the image.
        if (s.pixelSize * devicePixelRatioF() < kOutlinedGlyphs) {
            KeltoTextBlock::paintEvent(event);
            return;
        }
        // The zero character keeps the end of the text from running into the colour's hex digits.
        // The arg() calls bind to the literal alone, so a percent sign in the text is not taken
        // for a placeholder.
        const QString key = text() + QChar(0) + colorKey(textColor()) +
                            QStringLiteral(":%1:%2:%3:%4:%5")
                                .arg(s.pixelSize)
                                .arg(s.weight)
                                .arg(s.height)
                                .arg(s.letterSpacing)
                                .arg(int(s.mono));
        m_cache.draw(this, key, [this](QPainter& painter) {
            textLayout().paint(painter, QRectF(rect()).adjusted(0, 0, 0.5, 0), textColor());
        });
    }

private:
    // Qt's glyph cache holds glyphs below this many pixels.
    static constexpr double kOutlinedGlyphs = 64;
    PaintCache m_cache;
};

void setLook(QWidget* widget, double opacity, double dy = 0) {
    KeltoMotionEffect::on(widget)->setLook(lookOf(opacity, dy));
}

// A layout's height at `width`, whether or not it wraps.
int heightAt(const QLayout* layout, int width) {
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

KeltoTextStyle sloganStyle(double size) {
    // The glyph size is rounded to whole pixels while the letter spacing follows the exact size. A
    // size of 60.4 gives 60 px text with a spacing of -1.208, and 72 gives -1.44.
    KeltoTextStyle style{int(std::lround(size)), 700, 1.14};
    style.letterSpacing = -0.02 * size;
    return style;
}

}  // namespace

// One line of mono text in more than one colour.
class LaunchMonoRuns : public QWidget {
public:
    LaunchMonoRuns(std::vector<Run> runs, QWidget* parent) : QWidget(parent), m_runs(std::move(runs)) {
        // The runs are painted by hand and no label holds their text, so the joined string is set
        // as the accessible name for screen readers.
        QString all;
        for (const Run& run : m_runs) all += run.text;
        setAccessibleName(all);
    }
    QSize sizeHint() const override {
        const KeltoTextStyle mono = launchstyle::mono();
        // Rounded up plus one, which leaves room for the spare pixel that paintRuns() gives the
        // last run.
        return {int(std::ceil(runsWidth(KeltoTextBlock::fontOf(mono), m_runs))) + 1,
                int(std::ceil(KeltoTextBlock::lineHeight(mono)))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintRuns(painter, QRectF(rect()), KeltoTextBlock::fontOf(launchstyle::mono()), m_runs);
    }

private:
    std::vector<Run> m_runs;
};

// "Kelto", a divider and the maker's name: the part of the brand row that
// leaves with the column.
class LaunchBrandText : public QWidget {
public:
    explicit LaunchBrandText(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QStringLiteral("Kelto ZEMTREL · 泽姆特瑞"));
        setFixedHeight(24);
    }
    static KeltoTextStyle nameStyle() {
        KeltoTextStyle style{15, 600, 1.0};
        style.letterSpacing = -0.1;
        return style;
    }
    static std::vector<Run> maker() {
        auto dim = [] { return KeltoColors::inkDim(); };
        return {{QStringLiteral("ZEMTREL"), dim}, {QStringLiteral(" · "), dim}, {QStringLiteral("泽姆特瑞"), dim}};
    }
    QSize sizeHint() const override {
        const double name = KeltoTextBlock::naturalWidth(QStringLiteral("Kelto"), nameStyle());
        const double tag = runsWidth(KeltoTextBlock::fontOf(launchstyle::mono()), maker());
        // The two 12s and the 1 are the gap, the divider and the second gap. paintEvent() steps
        // through the same numbers, 12 and then 13, so a change here must be made there too or the
        // maker's name is cut off.
        return {int(std::ceil(name + 12 + 1 + 12 + tag)) + 1, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const KeltoTextStyle name = nameStyle();
        const double nameWidth = KeltoTextBlock::naturalWidth(QStringLiteral("Kelto"), name);
        // Name and divider are centred by their own heights: in the fixed height of 24 the 15 px
        // name starts at 4.5 and the 12 px divider at 6.
        const double h = height();
        KeltoTextBlock::paint(painter, QRectF(0, (h - 15) / 2, nameWidth + 1, 15), QStringLiteral("Kelto"), name,
                              KeltoColors::ink());
        double x = nameWidth + 12;
        painter.fillRect(QRectF(x, (h - 12) / 2, 1, 12), KeltoColors::divider());
        x += 13;
        paintRuns(painter, QRectF(x, 0, width() - x, h), KeltoTextBlock::fontOf(launchstyle::mono()), maker());
    }
};

// The small brand mark, drawn over the whole page so that it can fly out of
// its box onto the workbench's anchor.
class LaunchMarkLayer : public QWidget {
public:
    explicit LaunchMarkLayer(AuthLaunchPage* page) : QWidget(page), m_page(page) {
        setObjectName(QStringLiteral("launch-mark"));
        // The layer covers the whole page and is kept on top, so without this attribute it would
        // swallow the clicks meant for the form beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // The factor the mark's surroundings fade it by (its row's arrival, the
    // column's leave when the row sits in the column).
    double surroundings() const {
        const AuthLaunchPage& p = *m_page;
        // On a narrow page the brand row is a child of the column, so the mark takes the column's
        // leave fade and no intro. On a wide page it arrives with the brand interval, and its
        // leave comes from currentMarkLook() alone.
        if (p.m_narrow) return leaveLook(p.leaveValue(), 0.0, 0.3, 0).opacity;
        return introValue(kIntroBrand, p.m_intro->value());
    }
    // Repaints where the mark was and where it is now.
    void refresh() {
        // Joining the old and the new rectangle clears the mark from the place it has left. When
        // the box is hidden, markRect() is empty and the old place alone is repainted.
        const QRect now = markRect();
        update(m_painted.united(now));
        m_painted = now;
    }
    std::optional<QPointF> centre() const {
        const std::optional<QRectF> box = m_page->markBoxInPage();
        if (!box) return std::nullopt;
        const MarkLook look = m_page->currentMarkLook();
        // Scaled about the pivot, the visual centre itself, so only the
        // offset moves it.
        return markVisualCentre(*box) + look.offset;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const std::optional<QRectF> box = m_page->markBoxInPage();
        if (!box) return;
        const MarkLook look = m_page->currentMarkLook();
        const double opacity = look.opacity * surroundings();
        if (opacity <= 0) return;
        const double s = box->width() / kMarkBoxShare;
        const QPointF c = markVisualCentre(*box);
        QPainter painter(this);
        painter.setOpacity(opacity);
        // Translated before scaling, so the offset stays in page pixels and the mark scales about
        // its own visual centre. In the other order the scale would also shrink or stretch the
        // flight path. centre() counts on this.
        painter.translate(c + look.offset);
        painter.scale(look.scale, look.scale);
        KeltoBrandMark::paint(painter, QRectF(-s / 2, -s / 2, s, s), KeltoColors::skyDeep());
    }

private:
    QRect markRect() const {
        const std::optional<QPointF> c = centre();
        if (!c) return {};
        // centre() has a value only when markBoxInPage() does, so the optional can be dereferenced
        // here without a second test.
        const std::optional<QRectF> box = m_page->markBoxInPage();
        const double s = box->width() / kMarkBoxShare * m_page->currentMarkLook().scale;
        // Aligned outward to whole pixels and widened by 2, so that antialiased edges fall inside
        // the area refresh() repaints and leave no trail during the flight.
        return QRectF(*c - QPointF(s / 2, s / 2), QSizeF(s, s)).toAlignedRect().adjusted(-2, -2, 2, 2);
    }

    AuthLaunchPage* m_page;
    QRect m_painted;
};

// One child of the action area's cross-fade: fades in along the ease-out
// cubic, out along its reverse curve, and is removed once faded out.
class LaunchActionSlot : public QWidget {
public:
    LaunchActionSlot(Phase phase, QWidget* child, QWidget* parent)
        : QWidget(parent), m_phase(phase), m_child(child), m_fade(new KeltoAnimationController(0, 0.0, this)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // Top-left alignment lets the child keep its own size while layOut() gives all slots of a
        // cross-fade the same, possibly taller, rectangle. The layout also reparents the child, so
        // the slot owns it from here on.
        column->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    Phase phase() const { return m_phase; }
    QWidget* child() const { return m_child; }
    KeltoAnimationController* fade() const { return m_fade; }
    bool isLeaving() const { return m_leaving; }
    void enter(int ms) {
        m_fade->setDuration(ms);
        m_fade->forward();
    }
    void leave(int ms) {
        // Set before reverse(), because opacity() picks its curve by this flag and the status
        // handler in syncPhase() removes a dismissed slot only if it is set.
        m_leaving = true;
        m_fade->setReverseDuration(ms);
        m_fade->reverse();
    }
    double opacity() const {
        // The controller's value is linear progress and the curve is applied here. Both curves map
        // 1 to 1, so a slot that is fully shown begins to leave without a jump.
        const double c = m_fade->value();
        return m_leaving ? kSwitchOut.transform(c) : motion::kEaseOutCubic.transform(c);
    }

private:
    Phase m_phase;
    QWidget* m_child;
    KeltoAnimationController* m_fade;
    bool m_leaving = false;
};

// m_settled reads m_in, not the parameter that was moved from, so m_in has to be declared before
// it in the class: members are initialised in declaration order, whatever order this list uses.
AuthLaunchPage::AuthLaunchPage(AuthLaunchInputs inputs, KeltoAnimation* leave, QWidget* parent)
    : QWidget(parent),
      m_in(std::move(inputs)),
      m_intro(new KeltoAnimationController(kIntroMs, 0.0, this)),
      m_pulse(new KeltoAnimationController(kPulseMs, 0.0, this)),
      m_headingFade(new KeltoAnimationController(200, 0.0, this)),
      m_settled(m_in.ready) {
    setObjectName(QStringLiteral("auth-launch-page"));
    m_foreground = new QWidget(this);
    // Stays hidden until layOut() has placed everything for a real page size; its last step shows
    // it.
    m_foreground->hide();
    m_brandRow = new QWidget(m_foreground);
    m_brandRow->setFixedHeight(24);
    m_markBox = new QWidget(m_brandRow);
    m_markBox->setObjectName(QStringLiteral("auth-launch-brand-mark"));
    m_markBox->setAccessibleName(QStringLiteral("Kelto"));
    m_markBox->setGeometry(0, 3, 18, 18);
    m_brandText = new LaunchBrandText(m_brandRow);
    m_brandText->move(18 + 9, 0);
    m_brandRow->setFixedWidth(18 + 9 + m_brandText->sizeHint().width());
    m_brandText->resize(m_brandText->sizeHint());
    buildSlogan();
    buildColumn();
    m_markLayer = new LaunchMarkLayer(this);

    // Connected after m_markLayer is made, since applyLooks() calls its refresh() and a value set
    // below may already emit. The pulse is left out because it changes no look set there; the rows
    // and the form receive it directly.
    for (KeltoAnimationController* c : {m_intro, m_headingFade})
        connect(c, &KeltoAnimation::valueChanged, this, [this] { applyLooks(); });
    m_headingFade->setValue(m_settled ? 1.0 : 0.0);
    // Installed on the application, so Escape is seen whichever widget has the focus and the
    // column's layout requests are seen too. The destructor takes it off again.
    qApp->installEventFilter(this);
    setLeave(leave);
    // The intro plays once, at once under reduced motion.
    if (desktopappearance::reduceMotion())
        m_intro->setValue(1.0);
    else
        m_intro->forward();
    syncPhase();
    syncPulse();
    applyLooks();
}

AuthLaunchPage::~AuthLaunchPage() {
    qApp->removeEventFilter(this);
    // The cover is state outside the page. If the page goes in the middle of a flight, the
    // workbench's own mark would stay hidden without this.
    if (m_glide) LaunchHandoffAnchor::cover(false);
}

void AuthLaunchPage::buildSlogan() {
    m_slogan = new QWidget(m_foreground);
    m_slogan->setObjectName(QStringLiteral("auth-launch-title"));
    auto* column = new QVBoxLayout(m_slogan);
    // Room for the lines' slides.
    column->setContentsMargins(0, 10, 0, 10);
    // The gaps are added one by one below, and the style's default spacing would come on top of
    // them.
    column->setSpacing(0);
    m_sloganTag = new LaunchMonoRuns({{QStringLiteral("KELTO"), [] { return KeltoColors::skyDeep(); }},
                                      {QStringLiteral(" / MACOS 桌面智能体"), [] { return KeltoColors::inkDim(); }}},
                                     m_slogan);
    column->addWidget(m_sloganTag, 0, Qt::AlignLeft);
    column->addSpacing(16);
    // The 72 here is a starting value; layOut() replaces it in both lines with the size that fits
    // the stage.
    m_sloganOne =
        new LaunchSloganText(QStringLiteral("你有想法。"), sloganStyle(72), [] { return KeltoColors::inkDim(); });
    column->addWidget(m_sloganOne);
    m_sloganTwo =
        new LaunchSloganText(QStringLiteral("Kelto 动手。"), sloganStyle(72), [] { return KeltoColors::ink(); });
    column->addWidget(m_sloganTwo);
    column->addSpacing(20);
    m_sloganBody = new KeltoTextBlock(QStringLiteral("你提交意图，它在你的电脑上动手完成，交出可以打开的成果。\n"
                                                     "每一步都能查看，随时可以停止。"),
                                      KeltoTextStyle{13, 400, 1.6}, [] { return KeltoColors::inkMuted(); });
    column->addWidget(m_sloganBody);
}

void AuthLaunchPage::buildColumn() {
    // The column has no layout: layOut() places the version, heading and footer by hand. The
    // heading box does have one, so its height can be asked for at a given width.
    m_column = new QWidget(m_foreground);
    m_version = new KeltoTextBlock(
        versionLabel(keltoBuildId()), launchstyle::mono(), [] { return KeltoColors::inkDim(); }, m_column);
    m_version->setObjectName(QStringLiteral("auth-launch-version"));
    m_headingBox = new QWidget(m_column);
    m_headingBox->setObjectName(QStringLiteral("auth-launch-signin-heading"));
    auto* heading = new QVBoxLayout(m_headingBox);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* title = new KeltoTextBlock(QStringLiteral("登录 Kelto"), KeltoTextStyle{21, 600, 1.2},
                                     [] { return KeltoColors::ink(); });
    title->setObjectName(QStringLiteral("auth-launch-signin-title"));
    heading->addWidget(title);
    heading->addWidget(new KeltoTextBlock(QStringLiteral("登录后，你的项目、对话和本地工作状态都会回来。"),
                                          KeltoTextStyle{13, 400, 1.55}, [] { return KeltoColors::inkMuted(); }));
    m_footer = new KeltoTextBlock(
        QStringLiteral("本地数据按账号隔离"), KeltoTextStyle{12, 400, 1.35}, [] { return KeltoColors::inkDim(); },
        m_column);
    m_footer->setObjectName(QStringLiteral("auth-launch-footer"));
}

// --- state ---

double AuthLaunchPage::leaveValue() const { return m_leave ? m_leave->value() : 0.0; }

PhaseInputs AuthLaunchPage::phaseInputs() const {
    // Filled by position, so the order must match the fields of PhaseInputs. The values are flags,
    // and two swapped ones would still compile.
    return {m_settled, m_in.browserSignInPending, m_submitting, m_opening, m_in.busy, m_in.ready};
}

Phase AuthLaunchPage::phase() const { return phaseOf(phaseInputs()); }

void AuthLaunchPage::setInputs(AuthLaunchInputs inputs) {
    // The old inputs are kept to detect the browser sign-in ending, which no single set of inputs
    // can show.
    const AuthLaunchInputs old = std::exchange(m_in, std::move(inputs));
    // This sets the flag and does not clear it, so a later drop of ready leaves the page settled.
    // An inactive page does not settle here even if ready arrives.
    if (m_in.ready && !m_settled && m_in.active) m_settled = true;
    const bool errorBlank = !m_in.error || m_in.error->trimmed().isEmpty();
    // A pending browser sign-in that ends while still busy and without an error has moved on to
    // opening. If busy is false or an error is present, the flag is not set; once set, it lasts
    // until busy drops, which the next line handles.
    if (old.browserSignInPending && !m_in.browserSignInPending && m_in.busy && errorBlank) m_opening = true;
    if (!m_in.busy) m_opening = false;
    syncPulse();
    syncPhase();
    // Comes last because syncPhase() may just have put a new form in place. It is needed without a
    // swap as well: syncPhase() returns early for an unchanged phase and would not pass on a new
    // error.
    updateForm();
}

void AuthLaunchPage::setLeave(KeltoAnimation* leave) {
    // The second test lets a null through even when m_leave is already null, so the constructor's
    // call without a leave still runs followLeave() and puts the page in its resting state.
    if (leave == m_leave && m_leave) return;
    disconnect(m_leaveConnection);
    m_leave = leave;
    if (leave) m_leaveConnection = connect(leave, &KeltoAnimation::valueChanged, this, [this] { followLeave(); });
    if (m_stage) {
        // Copied from the stage and given back with one field changed, so the geometry that
        // layOut() put in stays. A stage made later gets m_leave from layOut().
        KeltoParticleStage::Options options = m_stage->options();
        options.leave = leave;
        m_stage->setOptions(options);
    }
    followLeave();
}

bool AuthLaunchPage::routeIsCurrent() const {
    const KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    return !overlay || !overlay->top();
}

void AuthLaunchPage::syncPulse() {
    // Started or stopped only when the wish and the running state differ, so repeated calls do not
    // throw a running pulse back to its start.
    const bool wanted = pulseWanted(phase(), m_submitting, desktopappearance::reduceMotion());
    if (wanted && !m_pulse->isAnimating())
        m_pulse->repeat();
    else if (!wanted && m_pulse->isAnimating())
        m_pulse->stop();
}

bool AuthLaunchPage::eventFilter(QObject* watched, QEvent* event) {
    // The column has no layout of its own: its parts' size changes end here.
    if (event->type() == QEvent::LayoutRequest && watched == m_column) layOut();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        // Auto-repeat is skipped so that holding Escape cancels once, and the window test leaves
        // Escape in other windows alone. Receivers that are not widgets fail the cast and pass on.
        // In the waiting phase the key is consumed even when no cancel callback is set.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && target && target->window() == window() &&
            m_in.active && routeIsCurrent() && phase() == Phase::waiting) {
            if (m_in.cancelBrowserSignIn) m_in.cancelBrowserSignIn();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the leave ---

std::optional<QRectF> AuthLaunchPage::markBoxInPage() const {
    // isVisible() is also false while a parent is hidden, so there is no box before the first
    // layout has shown the foreground. mapTo() works whether the brand row sits in the column or
    // the foreground.
    if (!m_markBox->isVisible() || m_markBox->width() <= 0) return std::nullopt;
    return QRectF(QPointF(m_markBox->mapTo(this, QPoint(0, 0))), QSizeF(m_markBox->size()));
}

MarkLook AuthLaunchPage::currentMarkLook() const { return markLook(leaveValue(), m_glide); }

void AuthLaunchPage::followLeave() {
    const double v = leaveValue();
    // A leave that is back at its start forgets its measurement, so the next one measures again
    // with the positions of that time.
    if (v <= 0) {
        m_glideMeasured = false;
        m_glide.reset();
        LaunchHandoffAnchor::cover(false);
    } else {
        if (m_glide) LaunchHandoffAnchor::cover(v < kUncoverAt);
        // Measured once, at the first value above 0. The separate flag is needed because
        // measureGlide() may give no glide, and an empty m_glide alone would make every later
        // frame measure again.
        if (!m_glideMeasured) {
            m_glideMeasured = true;
            std::optional<QRectF> anchor;
            if (const auto r = LaunchHandoffAnchor::rect()) anchor = QRectF(*r);
            std::optional<QRectF> box;
            // Moved from page to screen coordinates, since the anchor belongs to the workbench and
            // not to this page.
            if (const auto local = markBoxInPage()) box = QRectF(QPointF(mapToGlobal(local->topLeft())), local->size());
            m_glide = measureGlide(anchor, box, desktopappearance::reduceMotion());
            if (m_glide) LaunchHandoffAnchor::cover(v < kUncoverAt);
        }
    }
    applyLooks();
    // applyLooks() sets effects and refreshes the mark, but the background's opacity is read in
    // paintEvent(), so the page itself must be repainted too.
    update();
}

QPointF AuthLaunchPage::markCentreOnScreen() const {
    const auto c = m_markLayer->centre();
    return c ? QPointF(mapToGlobal(*c)) : QPointF();
}

// The same product that LaunchMarkLayer::paintEvent() paints with; change both together.
double AuthLaunchPage::markOpacity() const { return currentMarkLook().opacity * m_markLayer->surroundings(); }

double AuthLaunchPage::backgroundOpacity() const { return 1 - launchLeaveProgress(leaveValue(), 0.15, 0.85); }

// --- the action area ---

LaunchSignInForm* AuthLaunchPage::signInForm() const {
    // Looks at the current slot alone, so a form that is fading out gets no further inputs. The
    // result is null in every phase but signIn.
    return m_action ? qobject_cast<LaunchSignInForm*>(m_action->child()) : nullptr;
}

// The widgets are made without a parent and become owned when LaunchActionSlot adds them to its
// layout. They share m_pulse, so their pulses run in step. The form starts with empty inputs,
// which syncPhase() fills through updateForm().
QWidget* AuthLaunchPage::makeAction(Phase phase) {
    switch (phase) {
        case Phase::checking:
        case Phase::busy: {
            const bool checking = phase == Phase::checking;
            auto* row = new LaunchStatusRow(checking ? QStringLiteral("正在读取登录状态…") : QStringLiteral("请稍候…"),
                                            m_pulse);
            row->setObjectName(checking ? QStringLiteral("auth-launch-checking") : QStringLiteral("auth-launch-busy"));
            return row;
        }
        case Phase::signIn: {
            auto* form = new LaunchSignInForm({}, m_pulse);
            form->setObjectName(QStringLiteral("auth-launch-signin-form"));
            return form;
        }
        case Phase::waiting:
        case Phase::opening: {
            const bool opening = phase == Phase::opening;
            auto* box = new QWidget;
            box->setObjectName(opening ? QStringLiteral("auth-launch-opening") : QStringLiteral("auth-launch-waiting"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            int number = 1;
            for (const Step& step : steps(opening)) {
                const LaunchStep state = step.state == StepState::done      ? LaunchStep::done
                                         : step.state == StepState::current ? LaunchStep::current
                                                                            : LaunchStep::pending;
                column->addWidget(new LaunchStepRow(number++, step.label, state, m_pulse));
            }
            if (!opening) {
                column->addSpacing(12);
                column->addWidget(new KeltoTextBlock(QStringLiteral("授权页上的账号不对？先在页面上点「切换」。"),
                                                     KeltoTextStyle{12, 400, 1.4},
                                                     [] { return KeltoColors::inkDim(); }));
                column->addSpacing(14);
                auto* buttons = new QHBoxLayout;
                buttons->setSpacing(4);
                auto* reopen = new LaunchSecondaryButton(
                    QStringLiteral("重新打开授权页"),
                    [this] {
                        // Read from m_in at the click, not copied when the button is made, so a
                        // callback replaced by setInputs() takes effect without rebuilding the
                        // row.
                        if (m_in.reopenBrowserSignIn) m_in.reopenBrowserSignIn();
                    },
                    launchstyle::kExternalLink, false, false);
                reopen->setObjectName(QStringLiteral("auth-browser-reopen"));
                buttons->addWidget(reopen);
                auto* cancel = new LaunchSecondaryButton(
                    QStringLiteral("取消"),
                    [this] {
                        if (m_in.cancelBrowserSignIn) m_in.cancelBrowserSignIn();
                    },
                    std::nullopt, false, false);
                cancel->setObjectName(QStringLiteral("auth-browser-cancel"));
                buttons->addWidget(cancel);
                buttons->addStretch();
                column->addLayout(buttons);
            }
            return box;
        }
    }
    return nullptr;
}

void AuthLaunchPage::syncPhase() {
    const Phase now = phase();
    const int ms = desktopappearance::reduceMotion() ? 0 : kSwitchMs;
    // The heading shows once the state is known.
    using Status = KeltoAnimationController::Status;
    const double heading = now == Phase::checking ? 0.0 : 1.0;
    // The status tests keep a fade that already runs in the right direction from being started
    // again, since this function is called on every input change. With no motion the value is set
    // directly.
    if (ms == 0)
        m_headingFade->setValue(heading);
    else if (heading == 1.0 && m_headingFade->value() < 1 && m_headingFade->status() != Status::forward)
        m_headingFade->forward(std::nullopt, motion::kEaseOutCubic);
    else if (heading == 0.0 && m_headingFade->value() > 0 && m_headingFade->status() != Status::reverse)
        m_headingFade->reverse(std::nullopt, motion::kEaseOutCubic);
    // The heading is handled above this return, so it follows the state on every call; the code
    // below is for a real change of phase.
    if (m_shownPhase == now) return;
    const bool first = !m_shownPhase;
    m_shownPhase = now;
    if (m_action) {
        LaunchActionSlot* old = m_action;
        // Listed before leave(), because a fade of 0 ms could end at once, and its handler must
        // find the slot in the list to erase it.
        m_outgoing.push_back(old);
        old->leave(ms);
    }
    auto* slot = new LaunchActionSlot(now, makeAction(now), m_column);
    connect(slot->fade(), &KeltoAnimation::valueChanged, this, [this] { applyLooks(); });
    connect(slot->fade(), &KeltoAnimationController::statusChanged, this,
            [this, slot](KeltoAnimationController::Status status) {
                // Dismissed alone is not enough: a fade can stand at 0 without its slot being on
                // the way out.
                if (status != KeltoAnimationController::Status::dismissed || !slot->isLeaving()) return;
                std::erase_if(m_outgoing, [slot](const QPointer<LaunchActionSlot>& s) { return s == slot; });
                slot->hide();
                // Not from inside its own fade's signal.
                QMetaObject::invokeMethod(
                    this, [gone = QPointer<LaunchActionSlot>(slot)] { delete gone; }, Qt::QueuedConnection);
                // The column's height was the tallest of all slots, so with this one gone the
                // block is measured and centred again.
                layOut();
            });
    m_action = slot;
    // A child shows with its parent; shown at once it would have its layout
    // run while the page may still be waiting for its size.
    if (m_column->isVisible()) slot->show();
    updateForm();
    // The first child is there from the start: the intro fades it in.
    if (first)
        slot->fade()->setValue(1.0);
    else
        slot->enter(ms);
    layOut();
    applyLooks();
}

void AuthLaunchPage::updateForm() {
    LaunchSignInForm* form = signInForm();
    if (!form) return;
    LaunchSignInForm::Inputs in;
    // A missing error becomes an empty string and a blank one is trimmed to empty, the same
    // reading as in setInputs() and finishSubmit().
    in.error = m_in.error.value_or(QString()).trimmed();
    in.submitting = m_submitting;
    in.active = m_in.active;
    // Goes through submitPassword() and not straight to the callback, so that the guard against a
    // second attempt and the busy state apply.
    in.submit = [this](QString email, QString password) { submitPassword(std::move(email), std::move(password)); };
    in.signInWithBrowser = m_in.signInWithBrowser;
    in.openAccountPage = m_in.openAccountPage;
    in.retry = m_in.retry;
    form->setInputs(std::move(in));
}

void AuthLaunchPage::submitPassword(QString email, QString password) {
    if (m_submitting) return;
    // Set before the coroutine starts: an action that finishes without suspending calls
    // finishSubmit() before detach() returns, and setting the flag afterwards would leave it on.
    m_submitting = true;
    syncPulse();
    updateForm();
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
    // while captures would live in the lambda object, which is gone once this function returns.
    // The QPointer covers a page deleted during the wait.
    auto run = [](QPointer<AuthLaunchPage> self, std::function<QCoro::Task<void>(QString, QString)> action,
                  QString email, QString password) -> QCoro::Task<void> {
        // A throw ends the attempt like a completion, so the button never
        // stays busy; the failure is passed on to be written.
        auto attempt = awaitOutcomeOf([&] {
            if (!action) return []() -> QCoro::Task<void> { co_return; }();
            return action(std::move(email), std::move(password));
        });
        Outcome<void> outcome = co_await attempt;
        // Must come before take(), which passes a failure on by throwing and would skip the reset.
        if (self) self->finishSubmit();
        outcome.take();
    };
    detach(run(this, m_in.signInWithPassword, std::move(email), std::move(password)),
           QStringLiteral("password sign-in"));
}

void AuthLaunchPage::finishSubmit() {
    // With an error showing, the button is freed even on an inactive page. Without one it is freed
    // if the page is still active, and stays busy if not.
    const bool errorShowing = m_in.error && !m_in.error->trimmed().isEmpty();
    // A sign-in that worked keeps the busy button while the page leaves.
    if (!errorShowing && !m_in.active) return;
    m_submitting = false;
    syncPulse();
    syncPhase();
    updateForm();
}

// --- layout and looks ---

bool AuthLaunchPage::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) layOut();
    return QWidget::event(event);
}

void AuthLaunchPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void AuthLaunchPage::layOut() {
    // Until it is given a size the page has only Qt's placeholder one, and
    // laying it out (or letting its children's layouts run) would measure
    // every text at sizes that never show. Its content shows once laid out.
    if (!testAttribute(Qt::WA_Resized)) return;
    const QSize area = size();
    const bool narrow = launchpage::isNarrow(area.width());
    // The second part covers a wide layout that has no stage yet, where the narrow flag may not
    // have changed. Otherwise the stage is made or removed just when the width crosses the limit.
    if (narrow != m_narrow || (!narrow && !m_stage)) {
        m_narrow = narrow;
        m_foreground->setObjectName(narrow ? QStringLiteral("auth-launch-single-column")
                                           : QStringLiteral("auth-launch-two-column"));
        if (narrow) {
            delete m_stage;
        } else {
            m_stage = new KeltoParticleStage({}, m_foreground);
            m_stage->setObjectName(QStringLiteral("auth-launch-stage"));
            m_stage->lower();
            m_stage->show();
        }
        m_brandRow->setParent(narrow ? m_column : m_foreground);
        // setParent() hides a widget, so the row has to be shown again after moving between the
        // column and the foreground.
        m_brandRow->show();
    }
    m_foreground->setGeometry(rect());
    m_markLayer->setGeometry(rect());
    m_markLayer->raise();
    const int h = area.height();
    int columnLeft = 0;
    if (!narrow) {
        const int w = stageWidth(area.width());
        // One pixel is left for the dividing line that paintEvent() draws. With a page of 1200 and
        // a stage of 700, the line is at x = 700 and the column starts at 701, 499 wide.
        columnLeft = w + 1;
        m_stage->setGeometry(0, 0, w, h);
        const StageLayout stage = stageLayout(QSizeF(w, h));
        KeltoParticleStage::Options options;
        options.markCentre = stage.markCentre;
        options.markSize = stage.markSize;
        options.quietRect = stage.quietRect;
        options.still = desktopappearance::reduceMotion();
        options.leave = m_leave;
        m_stage->setOptions(options);
        m_brandRow->move(88, 40);
        m_sloganOne->setTextStyle(sloganStyle(stage.sloganSize));
        m_sloganTwo->setTextStyle(sloganStyle(stage.sloganSize));
        // 88 is the left edge and 40 the right margin, so a stage of 700 leaves 572. The floor of
        // 1 keeps the width positive on a very small stage. The height below is measured after the
        // text styles are set, because it depends on them.
        const int sloganWidth = std::max(1, w - 88 - 40);
        const int sloganHeight = heightAt(m_slogan->layout(), sloganWidth);
        // The slogan's margins hold its slides: its text ends 64 px above the bottom.
        m_slogan->setGeometry(88, h - 64 + 10 - sloganHeight, sloganWidth, sloganHeight);
    }
    // Shown once sized and styled, so that its layout measures it once.
    m_slogan->setVisible(!narrow);
    const int columnWidth = area.width() - columnLeft;
    m_column->setGeometry(columnLeft, 0, columnWidth, h);
    const ColumnLayout column = columnLayout(columnWidth);
    const int c = std::max(1, int(std::lround(column.contentWidth)));
    const int s = int(std::lround(column.sideMargin));
    const QSize version = m_version->sizeHint();
    m_version->setGeometry(columnWidth - 40 - version.width(), 40, version.width(), version.height());
    const int footer = m_footer->heightForWidth(c);
    m_footer->setGeometry(s, h - 36 - footer, std::min(c, m_footer->sizeHint().width()), footer);

    const int actionWidth = std::min(382, c);
    int actionHeight = 0;
    // Outgoing and current slots share one rectangle as tall as the tallest of them, so nothing
    // moves while they cross-fade.
    std::vector<LaunchActionSlot*> parts;
    for (const QPointer<LaunchActionSlot>& out : m_outgoing)
        if (out) parts.push_back(out);
    if (m_action) parts.push_back(m_action);
    for (LaunchActionSlot* slot : parts) {
        const bool form = slot->phase() == Phase::signIn;
        // The form is held to 320, other content to 382. With c = 350 that gives 320 and 350; with
        // c = 300 both get 300.
        slot->child()->setFixedWidth(form ? std::min(320, actionWidth) : actionWidth);
        actionHeight = std::max(actionHeight, heightAt(slot->layout(), actionWidth));
    }
    const int headingHeight = heightAt(m_headingBox->layout(), c);
    const int brand = narrow ? 24 + 32 : 0;
    const int content = brand + headingHeight + 28 + actionHeight;
    // Centres the block. With h = 800, narrow, a heading of 60 and an action of 200, the content
    // is 56 + 60 + 28 + 200 = 344. The brand is then at 228, the heading at 284 and the action at
    // 372, ending at 572 with 228 left below.
    int y = (h - content) / 2;
    if (narrow) {
        m_brandRow->move(s, y);
        y += brand;
    }
    m_headingBox->setGeometry(s, y, c, headingHeight);
    y += headingHeight + 28;
    for (LaunchActionSlot* slot : parts) slot->setGeometry(s, y, actionWidth, actionHeight);
    // The mark is painted by its own layer, so moving the box does not move it; this repaints it
    // at the new place.
    m_markLayer->refresh();
    if (m_foreground->isHidden()) m_foreground->show();
}

void AuthLaunchPage::applyLooks() {
    const double v = leaveValue();
    // Until its background fades nothing beneath shows, so Qt need not
    // paint the workbench under every stage frame.
    setAttribute(Qt::WA_OpaquePaintEvent, backgroundOpacity() >= 1.0);
    const double intro = m_intro->value();
    const double column = leaveLook(v, 0.0, 0.3, 0).opacity;
    const double brandArrive = m_narrow ? 1.0 : introValue(kIntroBrand, intro);
    // On a narrow page the fade counts twice, once for the text and once for the column it sits
    // in: 0.5 gives 0.25. On a wide page the last factor is 1.
    setLook(m_brandText, brandArrive * leaveLook(v, 0.0, 0.3, 0).opacity * (m_narrow ? column : 1.0));

    // Arrival and leave can overlap, so opacities are multiplied and shifts added: a line half
    // arrived and half gone shows at 0.25. Each slide stays within the 10 px margins of the
    // slogan's layout.
    const Look slogan = leaveLook(v, 0.0, 0.35, 10);
    auto sloganLine = [&](QWidget* line, Interval interval) {
        const Look in = arrive(introValue(interval, intro), 8);
        setLook(line, in.opacity * slogan.opacity, in.dy + slogan.dy);
    };
    sloganLine(m_sloganTag, kIntroBrand);
    sloganLine(m_sloganOne, kIntroLineOne);
    sloganLine(m_sloganTwo, kIntroLineTwo);
    sloganLine(m_sloganBody, kIntroBody);

    const double columnIntro = introValue(kIntroColumn, intro);
    setLook(m_version, columnIntro * column);
    setLook(m_footer, columnIntro * column);
    const Look heading = arrive(columnIntro, 8);
    // Three independent fades meet here: whether the state is known, the intro and the leave. The
    // heading stays hidden while any of them is 0.
    setLook(m_headingBox, m_headingFade->value() * heading.opacity * column, heading.dy);

    const Look action = arrive(introValue(kIntroAction, intro), 8);
    auto slotLook = [&](LaunchActionSlot* slot) {
        setLook(slot, slot->opacity() * action.opacity * column, action.dy);
    };
    for (const QPointer<LaunchActionSlot>& out : m_outgoing)
        if (out) slotLook(out);
    if (m_action) slotLook(m_action);
    m_markLayer->refresh();
    warmNextPart(intro);
}

void AuthLaunchPage::warmNextPart(double intro) {
    // In the order the intro brings them in, each widget on its own. A
    // widget's first paint would otherwise fall in the frame it starts to
    // show, on top of the stage and everything else that frame paints;
    // the intro's early frames have room for one at a time.
    // Rendering a widget that is not shown lays out its hidden window.
    if (intro >= kIntroAction.begin || !isVisible()) return;
    // Ordered by start, with the action last, which is why its start ends all warming in the test
    // above.
    const std::pair<QWidget*, Interval> parts[] = {
        {m_sloganOne, kIntroLineOne}, {m_sloganTwo, kIntroLineTwo}, {m_sloganBody, kIntroBody},
        {m_version, kIntroColumn},    {m_headingBox, kIntroColumn}, {m_footer, kIntroColumn},
        {m_action, kIntroAction},
    };
    auto warm = [this](QWidget* widget) {
        // A widget without a size or not yet visible is not marked as warmed, so a later frame
        // tries it again.
        if (widget->size().isEmpty() || !widget->isVisible()) return false;
        if (std::find(m_warmed.begin(), m_warmed.end(), widget) != m_warmed.end()) return false;
        m_warmed.emplace_back(widget);
        const double ratio = widget->devicePixelRatioF();
        QImage scratch((QSizeF(widget->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(ratio);
        scratch.fill(Qt::transparent);
        // Its effect, fading it in, would paint nothing yet.
        QGraphicsEffect* effect = widget->graphicsEffect();
        const bool enabled = effect && effect->isEnabled();
        if (enabled) effect->setEnabled(false);
        // The empty flags leave out the children, so one call pays for one widget; the loop below
        // takes the children in later frames.
        widget->render(&scratch, QPoint(), QRegion(), {});
        if (enabled) effect->setEnabled(true);
        return true;
    };
    // At most one widget is warmed per call: the part itself first, then its children. The next
    // animation value goes on from there, as m_warmed skips those done. A part whose interval has
    // begun is passed over, since the page already paints it.
    for (const auto& [part, interval] : parts) {
        if (!part || intro >= interval.begin) continue;
        if (warm(part)) return;
        for (QWidget* child : part->findChildren<QWidget*>())
            if (warm(child)) return;
    }
}

void AuthLaunchPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(backgroundOpacity());
    if (m_narrow) {
        painter.fillRect(rect(), KeltoColors::paper());
        return;
    }
    // While the opacity is 1 the page is marked as painting opaquely, so the three rectangles must
    // cover every pixel. At 1200 wide with a stage of 700 they take 0 to 699, 700, and 701 to
    // 1199; a gap would show stale content.
    const int w = stageWidth(width());
    painter.fillRect(QRect(0, 0, w, height()), KeltoColors::paperSoft());
    // The line is translucent: laid over the page colour once, so that an
    // opaque page repainted in parts never stacks it up.
    painter.fillRect(QRect(w, 0, 1, height()), colormath::blend(KeltoColors::hairline(), KeltoColors::paper()));
    painter.fillRect(QRect(w + 1, 0, width() - w - 1, height()), KeltoColors::paper());
}

}  // namespace kelto
