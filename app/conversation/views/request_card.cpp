/*
 * Builds the card's children once in the constructor and positions them by hand, without a layout
 * on the card itself. placementFor() is the one source of geometry: heightForWidth() takes its
 * height from it and place() applies its rectangles, so the height promised to the parent agrees
 * with where the children go. Resizes and layout requests from the children both end in place().
 * The callbacks go straight to the buttons; the card keeps no answer state.
 */
#include "app/conversation/views/request_card.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/conversation/execution_labels.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/request_button.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_text_block.h"
#include "engine/text.h"

namespace kelto {

using namespace executionstyle;

namespace {

constexpr int kPadX = 14, kPadY = 12;
constexpr int kDetailsGap = 8, kDetailsPadX = 10, kDetailsPadY = 8;
constexpr int kAreaGap = 10;
constexpr int kSpacing = 8, kRunSpacing = 6;
constexpr int kHintAboveGap = 8, kHintBesideGap = 12;

class DetailsGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        KeltoBoxPainter::paint(p, KeltoBox{QRectF(rect()), 6, colormath::withAlpha(KeltoColors::ink(), 0.045)});
    }
};

// The buttons wrapped into runs of `width`, each run at the end; gives the
// total height.
QList<QRect> wrapEnd(const QList<RequestButton*>& buttons, int left, int width, int top, int* height) {
    // With a width of 200 and buttons 90, 70 and 80 wide, the first run is 90 + 8 + 70 = 168,
    // since the third would make it 256. That run starts at left + 32, the third button at left +
    // 120 one row lower, and the height is 28 + 6 + 28 = 62.
    QList<QRect> out;
    int y = top;
    qsizetype i = 0;
    while (i < buttons.size()) {
        qsizetype j = i;
        int runWidth = 0;
        while (j < buttons.size()) {
            const int extra = (j == i ? 0 : kSpacing) + buttons[j]->sizeHint().width();
            // The first button of a run is taken whatever its width; without j > i, one wider than
            // the run would never be placed and the outer loop would not end.
            if (j > i && runWidth + extra > width) break;
            runWidth += extra;
            ++j;
        }
        int x = left + width - runWidth;
        for (qsizetype k = i; k < j; ++k) {
            const QSize s = buttons[k]->sizeHint();
            out << QRect(QPoint(x, y), s);
            x += s.width() + kSpacing;
        }
        y += RequestButton::kHeight + (j < buttons.size() ? kRunSpacing : 0);
        i = j;
    }
    *height = y - top;
    return out;
}

}  // namespace

RequestCard::RequestCard(const ExecutionEntry& entry, const RequestCallbacks& callbacks, const QString& hint,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("execution-request-card"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // An exact match on the title decides the handoff form, which changes the button labels and
    // drops the details button, so this text has to equal the one the entry carries.
    m_handoff = entry.title == QString::fromUtf8("等待你完成浏览器接管");
    m_title = new KeltoTextBlock(
        executionRequestLabel(entry), kText, [] { return KeltoColors::ink(); }, this);

    QStringList details;
    for (const QString& part : {entry.detail, entry.target}) {
        if (!part.isEmpty()) details << part;
    }
    if (!details.isEmpty()) {
        m_detailsBox = new DetailsGround(this);
        auto* inner = new QVBoxLayout(m_detailsBox);
        inner->setContentsMargins(kDetailsPadX, kDetailsPadY, kDetailsPadX, kDetailsPadY);
        m_details = new SelectableProcessText(
            details.join(QLatin1Char('\n')), codeFont(), kCodeLine, [] { return KeltoColors::inkMuted(); },
            m_detailsBox);
        inner->addWidget(m_details);
    }
    QString shownHint = text::trimmed(hint);
    // A hint that repeats the entry's detail is dropped, since the details box already shows it.
    if (shownHint == text::trimmed(entry.detail)) shownHint.clear();
    if (!shownHint.isEmpty())
        m_hint = new KeltoTextBlock(
            shownHint, kMeta, [] { return KeltoColors::inkDim(); }, this);

    if (callbacks.addDetails && !m_handoff) {
        m_buttons << new RequestButton(localizedText("Add details", "补充详情"), callbacks.addDetails, false, this);
        m_buttons.last()->setObjectName(QStringLiteral("execution-request-details"));
    }
    if (callbacks.deny) {
        m_buttons << new RequestButton(m_handoff ? localizedText("Cancel", "取消接管") : localizedText("Deny", "拒绝"),
                                       callbacks.deny, false, this);
        m_buttons.last()->setObjectName(QStringLiteral("execution-request-deny"));
    }
    // Added unconditionally, so the button list is never empty, and last, so it ends the final run
    // at the right edge.
    m_buttons << new RequestButton(
        m_handoff ? localizedText("Done, hand back", "操作完成，交回 Kelto") : localizedText("Allow once", "允许本次"),
        callbacks.approve, true, this);
    m_buttons.last()->setObjectName(QStringLiteral("execution-request-approve"));
}

QString RequestCard::title() const { return m_title->text(); }
QString RequestCard::details() const { return m_details ? m_details->text() : QString(); }
QString RequestCard::hint() const { return m_hint ? m_hint->text() : QString(); }
// Repeats the width test in placementFor(); the two have to change together.
bool RequestCard::hintAbove() const { return m_hint && width() < kNarrow; }

RequestCard::Placement RequestCard::placementFor(int width) const {
    Placement out;
    const int inner = std::max(0, width - 2 * kPadX);
    int y = kPadY;
    const int titleHeight = m_title->heightForWidth(inner);
    out.title = QRect(kPadX, y, inner, titleHeight);
    y += titleHeight;
    if (m_detailsBox) {
        y += kDetailsGap;
        // Uses the same paddings as the box's inner layout: at an inner width of 372 the text is
        // measured at 352, and 16 is added to its height.
        const int h = m_details->heightForWidth(std::max(0, inner - 2 * kDetailsPadX)) + 2 * kDetailsPadY;
        out.details = QRect(kPadX, y, inner, h);
        y += h;
    }
    y += kAreaGap;
    int buttonsHeight = 0;
    if (!m_hint) {
        out.buttons = wrapEnd(m_buttons, kPadX, inner, y, &buttonsHeight);
        y += buttonsHeight;
    } else if (width < kNarrow) {
        const int h = m_hint->heightForWidth(inner);
        out.hint = QRect(kPadX, y, inner, h);
        y += h + kHintAboveGap;
        out.buttons = wrapEnd(m_buttons, kPadX, inner, y, &buttonsHeight);
        y += buttonsHeight;
    } else {
        // On a card 600 wide, inner is 572. Buttons of 80 and 90 take 178, the hint gets 572 - 178
        // - 12 = 382, and the buttons start at 14 + 572 - 178 = 408. Buttons wider than inner are
        // capped to it and wrap, leaving the hint no width.
        int buttonsWidth = 0;
        for (RequestButton* b : m_buttons) buttonsWidth += (buttonsWidth ? kSpacing : 0) + b->sizeHint().width();
        buttonsWidth = std::min(buttonsWidth, inner);
        const int hintWidth = std::max(0, inner - buttonsWidth - kHintBesideGap);
        out.buttons = wrapEnd(m_buttons, kPadX + inner - buttonsWidth, buttonsWidth, y, &buttonsHeight);
        const int hintHeight = m_hint->heightForWidth(hintWidth);
        const int rowHeight = std::max(buttonsHeight, hintHeight);
        out.hint = QRect(kPadX, y + (rowHeight - hintHeight) / 2, hintWidth, hintHeight);
        // Hint and buttons are centred on each other: beside a hint 40 high, a single run of 28
        // moves down by 6.
        for (QRect& r : out.buttons) r.translate(0, (rowHeight - buttonsHeight) / 2);
        y += rowHeight;
    }
    out.height = y + kPadY;
    return out;
}

void RequestCard::place() {
    const Placement p = placementFor(width());
    m_title->setGeometry(p.title);
    if (m_detailsBox) m_detailsBox->setGeometry(p.details);
    if (m_hint) m_hint->setGeometry(p.hint);
    for (qsizetype i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setGeometry(p.buttons[i]);
}

QSize RequestCard::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

int RequestCard::heightForWidth(int width) const { return placementFor(width).height; }

void RequestCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 10, KeltoColors::fieldSurface(),
                                                      colormath::withAlpha(KeltoColors::inkFaint(), 0.10)));
}

void RequestCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool RequestCard::event(QEvent* event) {
    // A child whose size hint changes causes this event on the card, which has no layout of its
    // own to react. The parent is told to ask for the height again, and the children are moved
    // even if the card's size stays the same.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

}  // namespace kelto
