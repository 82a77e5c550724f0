/*
 * Draws a permission request as a card and passes the pressed answer to the host. The constructor
 * builds the widgets once, with empty texts; refresh() then fills them from m_state, and
 * setState() replaces that state and runs refresh() again. A press only calls m_onDecision: the
 * card itself changes when the host sends a new state. The pills and the buttons each sit in a
 * WrapRow, which places its children itself instead of using a QLayout.
 */
#include "app/conversation/views/permission_approval_card.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/paper_button.h"
#include "engine/clock.h"
#include "engine/text.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr char32_t kBadgeGlyph = 0xE1FF;  // Lucide shield-check
constexpr int kGap = 8;
constexpr KeltoTextStyle kPillStyle{12, 600, 1.3};
constexpr int kPillMaxWidth = 260;

bool dark() { return colormath::isDark(KeltoColors::paper()); }

// Children left to right, `kGap` apart, wrapping onto further rows.
class WrapRow final : public QWidget {
public:
    explicit WrapRow(QWidget* parent = nullptr) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a parent layout would not ask heightForWidth(), and wrapped rows would
        // get the height of a single one.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void clear() {
        for (QWidget* w : m_items) {
            w->hide();  // gone from the picture now, not at the next turn of the loop
            // Deletion waits for the event loop, but the list is emptied now, so no later
            // placement touches a widget on its way out.
            w->deleteLater();
        }
        m_items.clear();
        updateGeometry();
    }
    void add(QWidget* w) {
        w->setParent(this);
        // Giving a widget a new parent hides it, so it has to be shown again.
        w->show();
        m_items.append(w);
        updateGeometry();
    }
    QList<QWidget*> items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return placeAll(width, false); }
    QSize sizeHint() const override {
        int w = 0;
        // The gap is added only once something is in the sum: three items of 60 give 60, 128, 196.
        for (QWidget* item : m_items) w += item->sizeHint().width() + (w ? kGap : 0);
        return {w, placeAll(std::max(w, 1), false)};
    }
    // A zero minimum lets the card get narrower than one full row, which is what makes the items
    // wrap.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { placeAll(width(), true); }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) {
            updateGeometry();
            // A child that changes its hint or visibility may leave this row's own size as it was,
            // and then no resize would come to move the others.
            placeAll(width(), true);
        }
        return QWidget::event(e);
    }

private:
    // Measures and places with the same walk, so the height promised to the layout is the height
    // used; `apply` false moves nothing. Three items of 90 × 28 in a width of 200: the first two
    // start at 0 and 98, the third would end at 286, so it wraps to y = 36 and the result is 64.
    int placeAll(int width, bool apply) const {
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget* item : m_items) {
            if (item->isHidden()) continue;
            // An item wider than the row is cut down to the row's width; the lower bound of 1
            // covers a row that has no width yet.
            QSize size = item->sizeHint().boundedTo(QSize(std::max(1, width), 10000));
            if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
            // The test on x keeps the first item of a row from wrapping, which would leave an
            // empty row above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight;
    }

    QList<QWidget*> m_items;
};

// One "<label>: <value>" pill.
class ApprovalPill final : public QWidget {
public:
    // The size is fixed from the text here, so a new text needs a new pill. The accessible name
    // holds the full text, which pillTexts() reads back.
    explicit ApprovalPill(QString text, QWidget* parent = nullptr) : QWidget(parent), m_text(std::move(text)) {
        setAccessibleName(m_text);
        setFixedSize(sizeHint());
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override {
        const double natural = QFontMetricsF(KeltoTextBlock::fontOf(kPillStyle)).horizontalAdvance(m_text);
        // The 18 is 9 px of padding on either side, matching the box in paintEvent(). At the cap
        // of 260 the text has 242 px, and what does not fit is elided there.
        const int w = std::min(kPillMaxWidth, int(std::ceil(natural)) + 18);
        return {w, int(std::ceil(KeltoTextBlock::lineHeight(kPillStyle))) + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(
            // The soft paper is white in light themes and keeps the ink readable in dark ones.
            p, KeltoBoxPainter::inside(QRectF(rect()), 6, withAlpha(KeltoColors::paperSoft(), 0.48),
                                       KeltoColors::permissionLine()));
        const QRectF box(9, 5, width() - 18, KeltoTextBlock::lineHeight(kPillStyle));
        const QString shown =
            QFontMetricsF(KeltoTextBlock::fontOf(kPillStyle)).elidedText(m_text, Qt::ElideRight, box.width());
        KeltoTextBlock::paint(p, box, shown, kPillStyle, KeltoColors::ink());
    }

private:
    QString m_text;
};

// The 32 × 32 badge with the shield.
class ApprovalBadge final : public QWidget {
public:
    explicit ApprovalBadge(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, {QRectF(rect()), 6, withAlpha(Qt::white, 0.68)});
        KeltoIcon::paintGlyph(p, QRectF(rect()), IconGlyph::lucide(kBadgeGlyph), 17, QColor::fromRgba(0xFF574518));
    }
};

// An 18 × 18 ring with a 2 px stroke, turning while shown.
class SubmittingRing final : public QWidget {
public:
    explicit SubmittingRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(18, 18);
        setObjectName(QStringLiteral("permission-approval-progress"));
    }

protected:
    void showEvent(QShowEvent*) override {
        // With reduced motion no ticks are asked for and the ring stands still as an open arc.
        if (desktopappearance::reduceMotion()) return;
        m_ticks = Clock::current().frameTicks(
            [this](qint64 micros) {
                // Keeps only the fraction of a turn, one turn per 1.4 million micros: 2.1 million
                // gives 1.5, so 0.5.
                m_turn = std::fmod(double(micros) / 1.4e6, 1.0);
                update();
            },
            this);
    }
    // The ticks are held only while the ring is shown; the next showEvent() asks for new ones.
    void hideEvent(QHideEvent*) override { m_ticks = Timer(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(KeltoColors::inkMuted(), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Half the 2 px stroke lies outside the path, so the path is set in by 1 px to keep it
        // from being clipped.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        // QPainter counts in sixteenths of a degree, counter-clockwise; the minus sign makes the
        // ring turn clockwise. The arc spans 270 degrees, so a quarter stays open.
        p.drawArc(ring, int(-m_turn * 360 * 16), 270 * 16);
    }

private:
    Timer m_ticks;
    double m_turn = 0;
};

QString localStamp(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace

bool PermissionApprovalCard::isHandoff(const PermissionApprovalState& state) {
    // A request without a reason counts as an ordinary one.
    return state.reason.value_or(QString()) == QLatin1String("browser_user_handoff");
}

bool PermissionApprovalCard::isActionable(const PermissionApprovalState& state) {
    // Neither an error nor a passed expiry blocks an answer: after a failed attempt the buttons
    // work again, and an expired request can still be submitted, as its status text says.
    return !state.submitting && !state.resolved;
}

// The order decides. An error hides everything else, and a status already set to expired or
// timeout comes before the clock is asked. Expiry by the clock counts only while unresolved, so a
// request that was executed in time still reads as executed after its expiry passes. An expired
// request being submitted shows the expiry, not the submission.
QString PermissionApprovalCard::statusTextFor(const PermissionApprovalState& state, const Clock* clock) {
    if (state.error) return *state.error;
    if (state.status == QLatin1String("expired")) return QStringLiteral("已过期，未执行");
    if (state.status == QLatin1String("timeout")) return QStringLiteral("已超时，未执行");
    if (state.isExpired(clock) && !state.resolved) return QStringLiteral("已过期，提交后会返回未执行");
    if (state.resolved) return state.executed ? QStringLiteral("已批准并执行") : QStringLiteral("已处理，未执行");
    if (state.submitting) return QStringLiteral("提交中");
    return QStringLiteral("等待同进程审批");
}

PermissionApprovalCard::PermissionApprovalCard(const PermissionApprovalState& state, Decision onDecision,
                                               QWidget* parent)
    : QWidget(parent), m_state(state), m_onDecision(std::move(onDecision)) {
    setObjectName(QStringLiteral("permission-approval-card"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new ApprovalBadge(this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    m_title = new KeltoTextBlock({}, KeltoTextStyle{13, 600, 1.35}, &KeltoColors::ink, this);
    m_title->setObjectName(QStringLiteral("permission-approval-title"));
    m_message = new KeltoTextBlock({}, KeltoTextStyle{12, 400, 1.38}, &KeltoColors::inkMuted, this);
    m_message->setObjectName(QStringLiteral("permission-approval-message"));
    m_pills = new WrapRow(this);
    // The colour is a callback because it depends on m_state, which changes after this block is
    // built.
    m_status = new KeltoTextBlock(
        {}, KeltoTextStyle{12, 600, 1.35}, [this] { return statusColor(); }, this);
    m_status->setObjectName(QStringLiteral("permission-approval-status"));
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addWidget(m_pills);
    column->addWidget(m_status);

    auto* buttons = new WrapRow(this);
    // The third column is what the host receives and also ends the button's object name, so
    // changing it changes both. The two label columns are only for show.
    const struct {
        const char* label;
        const char* handoffLabel;
        const char* decision;
        bool dark;
    } answers[] = {{"批准", "操作完成，交回 Kelto", "approved", true},
                   {"拒绝", "取消接管", "denied", false},
                   {"取消", "取消", "cancelled", false}};
    // The labels are chosen once, from the state given here; refresh() only enables or disables
    // the buttons.
    const bool handoff = isHandoff(state);
    for (const auto& answer : answers) {
        const QString label = QString::fromUtf8(handoff ? answer.handoffLabel : answer.label);
        const QString value = QString::fromLatin1(answer.decision);
        auto press = [this, value] {
            // A press after the request moved on is no answer.
            if (isActionable(m_state) && m_onDecision) m_onDecision(value);
        };
        // The two button classes are unrelated pointer types to ?:, so both sides are cast to the
        // shared base.
        KeltoButtonBase* button = answer.dark ? static_cast<KeltoButtonBase*>(new DarkButton(label, press))
                                              : static_cast<KeltoButtonBase*>(new PaperButton(label, press));
        button->setObjectName(QStringLiteral("permission-approval-") + value);
        button->setAccessibleName(label);
        static_cast<WrapRow*>(buttons)->add(button);
        m_buttons.append(button);
    }
    m_progress = new SubmittingRing(buttons);
    // Added last, the ring takes its place after the buttons; hidden, it takes no room in the row.
    static_cast<WrapRow*>(buttons)->add(m_progress);
    column->addWidget(buttons);
    row->addLayout(column, 1);
    refresh();
}

void PermissionApprovalCard::setState(const PermissionApprovalState& state) {
    m_state = state;
    refresh();
}

QString PermissionApprovalCard::statusText() const { return statusTextFor(m_state); }

QColor PermissionApprovalCard::statusColor() const {
    if (m_state.error) return QColor::fromRgba(dark() ? 0xFFFF9080 : 0xFFC0402C);
    return QColor::fromRgba(dark() ? 0xFFE3B765 : 0xFF946A14);
}

QString PermissionApprovalCard::title() const {
    return isHandoff(m_state) ? QStringLiteral("浏览器已交给你") : QStringLiteral("需要权限确认");
}

QStringList PermissionApprovalCard::pillTexts() const {
    QStringList out;
    // Works because each ApprovalPill stores its whole text as its accessible name, even where the
    // painted text is elided.
    for (QWidget* w : static_cast<WrapRow*>(m_pills)->items()) out << w->accessibleName();
    return out;
}

// isVisible() would be false whenever the card itself is not on screen; isHidden() tells only what
// refresh() set.
bool PermissionApprovalCard::showsProgress() const { return !m_progress->isHidden(); }

void PermissionApprovalCard::refresh() {
    m_title->setText(title());
    m_message->setText(m_state.message);
    auto* pills = static_cast<WrapRow*>(m_pills);
    // Pills have a fixed size and text, so they are made anew on every refresh instead of being
    // edited.
    pills->clear();
    QStringList texts{QStringLiteral("Action: ") + m_state.action};
    // A missing target and one of only spaces are treated alike: neither gets a pill.
    const QString target = text::trimmed(m_state.target.value_or(QString()));
    if (!target.isEmpty()) texts << QStringLiteral("Target: ") + target;
    texts << QStringLiteral("Risk: ") + m_state.risk << QStringLiteral("Policy: ") + m_state.policyDecision;
    if (m_state.expiresAt) {
        texts << (m_state.isExpired() ? QStringLiteral("Expired: ") : QStringLiteral("Expires: ")) +
                     localStamp(*m_state.expiresAt);
    }
    for (const QString& t : texts) pills->add(new ApprovalPill(t));
    m_status->setText(statusText());
    // An error can change the colour while the words stay the same, so the repaint is asked for
    // separately.
    m_status->update();
    const bool actionable = isActionable(m_state);
    for (KeltoButtonBase* button : m_buttons) button->setEnabled(actionable);
    m_progress->setVisible(m_state.submitting);
    setAccessibleName(title());
    updateGeometry();
}

void PermissionApprovalCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(
        p, KeltoBoxPainter::inside(QRectF(rect()), 10, KeltoColors::permissionBg(), KeltoColors::permissionLine()));
}

}  // namespace kelto
