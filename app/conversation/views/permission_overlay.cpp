/*
 * Lays out a permission prompt: a badge, a title and a detail at the start, the answer buttons
 * with a line of key hints at the end. The title alone decides the form: the hand-off title gives
 * two buttons, another title gives three. The constructor makes that choice once and keeps it in
 * m_handoff, which hintText() reads as well. The callbacks go straight into the buttons, and the
 * size methods hand their questions to the layout.
 */
#include "app/conversation/views/permission_overlay.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_drop_shadow.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/paper_button.h"

namespace kelto {

namespace {

bool darkPaper() { return colormath::isDark(KeltoColors::paper()); }

// These colours are functions, not constants, so each call follows the paper of the theme in use
// at that moment.
QColor titleColor() { return QColor::fromRgba(darkPaper() ? 0xFFFFDF9B : 0xFF574518); }
QColor detailColor() { return QColor::fromRgba(darkPaper() ? 0xFFE4C37C : 0xFF6C5B2C); }
QColor hintColor() { return QColor::fromRgba(darkPaper() ? 0xFFC7A561 : 0xFF8A7A4C); }

// The round "?" mark at the card's start.
class PermissionBadge final : public QWidget {
public:
    explicit PermissionBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(30, 30);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = darkPaper() ? colormath::withAlpha(KeltoColors::permissionLine(), 0.22)
                                        : colormath::withAlpha(Qt::white, 0.68);
        KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(rect(), 999, fill, KeltoColors::permissionLine()));
        // The line is 17 px high in a badge of 30, so it starts at 6.5 to sit in the middle.
        KeltoTextBlock::paint(painter, QRectF(0, (30 - 17 * 1.0) / 2, 30, 17), QStringLiteral("?"),
                              KeltoTextStyle{17, 600, 1.0}, titleColor(), Qt::AlignHCenter);
    }
};

}  // namespace

// Callers that want the hand-off form have to pass exactly this text as the title, since the
// constructor compares the two.
QString PermissionOverlay::browserHandoffTitle() { return QStringLiteral("浏览器已交给你"); }

PermissionOverlay::PermissionOverlay(const QString& title, const QString& detail, std::function<void()> onAllow,
                                     std::function<void()> onDeny, std::function<void()> onSupplement, QWidget* parent)
    : QWidget(parent), m_handoff(title == browserHandoffTitle()) {
    setObjectName(QStringLiteral("permission-overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(0);

    // Both spacings are 0 in this row and in the text column, so each gap is set by an explicit
    // addSpacing().
    m_badge = new PermissionBadge(this);
    row->addWidget(m_badge, 0, Qt::AlignTop);
    row->addSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // The colour function itself is passed, not its present result.
    m_title = new KeltoTextBlock(title, KeltoTextStyle{13, 600, 1.35}, &titleColor, this);
    m_title->setObjectName(QStringLiteral("permission-title"));
    m_detail = new KeltoTextBlock(detail, KeltoTextStyle{12, 400, 1.35}, &detailColor, this);
    m_detail->setObjectName(QStringLiteral("permission-detail"));
    texts->addWidget(m_title);
    texts->addSpacing(4);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    // This column alone has a stretch factor, so it takes the width that the badge and the buttons
    // leave over.
    row->addLayout(texts, 1);
    row->addSpacing(12);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // In a hand-off, onAllow means the user is done and gives the browser back, onDeny ends the
    // takeover, and onSupplement is not used. The letters at the ends of the labels have to agree
    // with hintText().
    if (m_handoff) {
        m_buttons = {new PaperButton(QStringLiteral("取消接管 N"), std::move(onDeny), true, this),
                     new DarkButton(QStringLiteral("操作完成，交回 Kelto Y"), std::move(onAllow), true, this)};
    } else {
        m_buttons = {new PaperButton(QStringLiteral("补充详情 C"), std::move(onSupplement), true, this),
                     new PaperButton(QStringLiteral("拒绝 N"), std::move(onDeny), true, this),
                     new DarkButton(QStringLiteral("允许一次 Y"), std::move(onAllow), true, this)};
    }
    for (auto* button : m_buttons) {
        // Fixed in both directions, the buttons keep their hinted size when the card grows.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    actions->addLayout(buttons);
    actions->addSpacing(6);
    // hintText() depends on m_handoff, which the initializer list has already set.
    m_hint = new KeltoTextBlock(hintText(), KeltoTextStyle{12, 400, 1.35}, &hintColor, this);
    m_hint->setObjectName(QStringLiteral("permission-hint"));
    m_hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    actions->addWidget(m_hint, 0, Qt::AlignRight);
    actions->addStretch(1);
    row->addLayout(actions, 0);
}

QString PermissionOverlay::hintText() const {
    return m_handoff ? QStringLiteral("快捷键：Y 交回 · N 取消") : QStringLiteral("快捷键：Y 允许 · N 拒绝 · C 补充");
}

QSize PermissionOverlay::sizeHint() const {
    const QSize base = layout()->sizeHint();
    // The height is asked for again at the preferred width, so that the hint agrees with what
    // heightForWidth() tells a parent layout.
    return QSize(base.width(), heightForWidth(base.width()));
}

QSize PermissionOverlay::minimumSizeHint() const { return layout()->minimumSize(); }

int PermissionOverlay::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

bool PermissionOverlay::event(QEvent* event) {
    // The shadow needs a parent, and the constructor may have been given none. A parent passed
    // there brings no ParentChange to this override, so Show covers that case; the test on
    // m_shadow keeps a second event from making another.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (!m_shadow && parentWidget()) {
            m_shadow = KeltoDropShadow::under(this, [] {
                return ShadowSpec{colormath::withAlpha(Qt::black, 0.08), QPointF(0, 10), 24, 10};
            });
        }
    }
    // The event is passed on in every case, as QWidget still has its own work to do for it.
    return QWidget::event(event);
}

void PermissionOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(
        painter, KeltoBoxPainter::inside(rect(), 10, KeltoColors::permissionBg(), KeltoColors::permissionLine()));
}

}  // namespace kelto
