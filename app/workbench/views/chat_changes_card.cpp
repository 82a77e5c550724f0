/*
 * Turns a run's file changes into per-file totals and shows them as a hand-placed card. New inputs
 * or a new expanded state lead to rebuild(), which remakes the row buttons, sets the texts and
 * calls place(). The card paints its frame, header, title and counts, while the buttons paint
 * themselves through functions given to them when built. Clicks on a row or on the open button end
 * in open(), and clicks on the toggle in setExpanded(). Colours are read while painting, so a
 * repaint is enough to pick up new ones.
 */
#include "app/workbench/views/chat_changes_card.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

// Side inset shared by the header, the rows and the open button, which keeps their right edges in
// line.
constexpr int kPad = 14;

QColor lineColor() { return wbpaint::alpha(KeltoColors::inkFaint(), 0.1); }

// Decides by the paper's luminance, not by a theme name; light paper gets the darker green and
// red.
bool lightPaper() { return colormath::relativeLuminance(KeltoColors::paper()) >= 0.5; }
QColor green() { return QColor(lightPaper() ? 0x2D8A5D : 0x67D3A0); }
QColor red() { return QColor(lightPaper() ? 0xC0402C : 0xFF9080); }

struct Span {
    QString text;
    QColor color;
};

// The counts line as coloured pieces: the written part, the delta in green
// and red, or "暂无行数统计".
QList<Span> countSpans(const ChangeCounts& c) {
    // 12 written, 3 added and 1 removed give "写入 12 行", " · ", "+3" and " -1". The space before
    // the minus is part of the red piece, so no separate gap is needed.
    QList<Span> spans;
    if (!c.known()) return {Span{QStringLiteral("暂无行数统计"), KeltoColors::inkDim()}};
    if (c.written) {
        spans << Span{QStringLiteral("写入 %1 行").arg(*c.written), KeltoColors::inkDim()};
        if (c.hasDelta) spans << Span{QStringLiteral(" · "), KeltoColors::inkDim()};
    }
    if (c.hasDelta) {
        spans << Span{QStringLiteral("+%1").arg(c.added), green()};
        spans << Span{QStringLiteral(" -%1").arg(c.removed), red()};
    }
    return spans;
}

// Measures piece by piece in the font drawCounts uses. Change both fonts together, or the line no
// longer ends at the right edge.
double countsWidth(const ChangeCounts& c) {
    double total = 0;
    for (const Span& s : countSpans(c)) total += wbpaint::textWidth(s.text, wbpaint::font(12));
    return total;
}

// Draws a counts line right-aligned in `rect`.
void drawCounts(QPainter& p, const QRectF& rect, const ChangeCounts& c) {
    const QFont f = wbpaint::font(12);
    // With the right edge at 300 and pieces 20 and 18 wide, drawing starts at 262, goes on at 282
    // and ends at 300. The extra pixel in the text box is room for rounding and is not added to x.
    double x = rect.right() - countsWidth(c);
    p.setFont(f);
    for (const Span& s : countSpans(c)) {
        const double w = wbpaint::textWidth(s.text, f);
        p.setPen(s.color);
        p.drawText(QRectF(x, rect.top(), w + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, s.text);
        x += w;
    }
}

// A button whose whole look comes from the function it is given. That function receives the
// button, so it can read the hover state, text and size at the time of painting. The enter and
// leave handlers set hovered before update(), so that the repaint sees the new value.
class CardButton : public QAbstractButton {
public:
    using Paint = std::function<void(QPainter&, const CardButton&)>;
    CardButton(Paint paint, QWidget* parent) : QAbstractButton(parent), m_paint(std::move(paint)) {
        setCursor(Qt::PointingHandCursor);
        // The Tab key reaches the button, but a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }
    bool hovered = false;
    double hoverAlpha = 0.04;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_paint(p, *this);
    }
    void enterEvent(QEnterEvent* e) override {
        hovered = true;
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hovered = false;
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    Paint m_paint;
};

}  // namespace

ChatChangesCard::ChatChangesCard(ChatChangesCardInputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-changes-card"));
    m_open = new CardButton(
        [](QPainter& p, const CardButton& b) {
            const QRectF r = QRectF(b.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            wbpaint::fillRounded(p, QRectF(b.rect()), 6,
                                 b.hovered ? wbpaint::alpha(KeltoColors::ink(), 0.05) : QColor(Qt::transparent),
                                 lineColor());
            wbpaint::drawLine(p, r, b.text(), wbpaint::font(13), KeltoColors::ink(), Qt::AlignCenter);
        },
        this);
    m_open->setObjectName(QStringLiteral("chat-changes-open"));
    connect(m_open, &QAbstractButton::clicked, this, [this] { open(); });
    // The chevron reads m_expanded when painted, so it follows the state without a new paint
    // function. It sits 6 pixels right of the label's measured width.
    m_toggle = new CardButton(
        [this](QPainter& p, const CardButton& b) {
            if (b.hovered) p.fillRect(b.rect(), wbpaint::alpha(KeltoColors::ink(), 0.04));
            p.fillRect(QRectF(0, 0, b.width(), 1), lineColor());
            const QFont f = wbpaint::font(13);
            const double w = wbpaint::textWidth(b.text(), f) + 1;
            wbpaint::drawLine(p, QRectF(kPad, 0, w, b.height()), b.text(), f, KeltoColors::inkMuted());
            wbpaint::drawGlyph(p, QRectF(kPad + w + 6, 0, 13, b.height()),
                               m_expanded ? wbglyph::kChevronUp : wbglyph::kChevronDown, 13, KeltoColors::inkDim());
        },
        this);
    m_toggle->setObjectName(QStringLiteral("chat-changes-expand"));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // Must come last: rebuild() and place() use both buttons.
    setInputs(std::move(inputs));
}

void ChatChangesCard::setInputs(ChatChangesCardInputs inputs) {
    m_in = std::move(inputs);
    m_totals = changeTotals(m_in.changes);
    // m_expanded is left alone, so an open card stays open when new changes arrive.
    rebuild();
    // Shown again only inside a parent: a parentless card would become a window.
    if (m_totals.isEmpty())
        hide();
    else if (isHidden() && parentWidget())
        show();
}

std::function<QWidget*(const QVariant&)> ChatChangesCard::listSlot(std::function<void(const QString&)> openLink) {
    // The returned function can be called many times, and each card gets its own copy of openLink.
    // The card has no parent and isn't shown here, so the caller must take it over. An unsuitable
    // value still gives a card, not null.
    return [openLink = std::move(openLink)](const QVariant& changes) -> QWidget* {
        ChatChangesCardInputs in;
        if (changes.canConvert<QList<AgentFileChange>>()) in.changes = changes.value<QList<AgentFileChange>>();
        in.openLink = openLink;
        return new ChatChangesCard(std::move(in));
    };
}

void ChatChangesCard::setExpanded(bool expanded) {
    // Rebuilds even when the value is the same, so pointers taken from rows() earlier must not be
    // used after this call.
    m_expanded = expanded;
    rebuild();
}

// Counts the entries in the totals, not the raw changes.
QString ChatChangesCard::title() const { return changecard::title(int(m_totals.size())); }
QString ChatChangesCard::countsText() const { return ChangeCounts::of(m_totals).text(); }

QList<QAbstractButton*> ChatChangesCard::rows() const { return m_rows; }

void ChatChangesCard::open() {
    // The rows and the button share one link; the clicked file isn't passed on.
    if (m_in.openLink) m_in.openLink(QString::fromLatin1(changecard::kChangesLink));
}

void ChatChangesCard::rebuild() {
    // A row may be in the middle of its own event when the list changes.
    for (QAbstractButton* old : m_rows) {
        // deleteLater() waits for the event loop, so the old row is hidden now to keep it from
        // showing among the new ones.
        old->hide();
        old->deleteLater();
    }
    m_rows.clear();
    const int n = int(m_totals.size());
    // With kShutRows at 3, five files give 3 rows shut and 5 expanded; two files give 2 rows
    // either way.
    const int shown = m_expanded ? n : std::min(n, changecard::kShutRows);
    for (int i = 0; i < shown; ++i) {
        // Copied into the paint function, so the row doesn't depend on an index into m_totals,
        // which setInputs replaces.
        const FileChangeTotals totals = m_totals[i];
        auto* row = new CardButton(
            [totals](QPainter& p, const CardButton& b) {
                if (b.hovered) p.fillRect(b.rect(), wbpaint::alpha(KeltoColors::ink(), 0.04));
                p.fillRect(QRectF(0, 0, b.width(), 1), lineColor());
                const QRectF inner = QRectF(b.rect()).adjusted(kPad, 0, -kPad, 0);
                // The counts take what they need; the path fills the rest.
                const ChangeCounts counts = ChangeCounts::of(totals);
                // In a card 400 wide the inner width is 372; counts 60 wide and the gap of 12
                // leave 300 for the path. The clamp at zero covers a card too narrow for both.
                const double countsW = countsWidth(counts);
                drawCounts(p, inner, counts);
                wbpaint::drawLine(p, QRectF(inner.left(), 0, std::max(0.0, inner.width() - countsW - 12), b.height()),
                                  totals.displayPath, wbpaint::font(13), KeltoColors::inkMuted());
            },
            this);
        row->setObjectName(QStringLiteral("chat-change-") + totals.path);
        row->setAccessibleName(totals.displayPath);
        // The label shows displayPath, while the tooltip carries path.
        KeltoTooltip::attach(row, totals.path);
        connect(row, &QAbstractButton::clicked, this, [this] { open(); });
        // A child added to a parent that is already visible stays hidden until shown.
        row->show();
        m_rows << row;
    }
    m_toggle->setVisible(n > changecard::kShutRows);
    m_toggle->setText(changecard::toggleText(n, m_expanded));
    m_toggle->setAccessibleName(m_toggle->text());
    m_open->setText(wbtext::pick("查看改动", "View changes"));
    m_open->setAccessibleName(m_open->text());
    setAccessibleName(title());
    // The row count feeds sizeHint(), so the surrounding layout has to ask again. place() is
    // called directly because no resize event comes if the card's size stays the same.
    updateGeometry();
    place();
    update();
}

QSize ChatChangesCard::sizeHint() const {
    // Five files shut take 44 + 3 * 34 + 34 = 180, expanded 44 + 5 * 34 + 34 = 248. Two files take
    // 112, with no toggle row. It reads m_rows, so it is right only after rebuild().
    int h = kHeader + int(m_rows.size()) * kRow;
    if (m_totals.size() > changecard::kShutRows) h += kRow;
    return QSize(520, h);
}

void ChatChangesCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ChatChangesCard::place() {
    const QFont f = wbpaint::font(13);
    const int buttonW = int(wbpaint::textWidth(m_open->text(), f)) + 22;
    m_open->setGeometry(width() - kPad - buttonW, (kHeader - 28) / 2, buttonW, 28);
    int y = kHeader;
    for (QAbstractButton* row : m_rows) {
        row->setGeometry(0, y, width(), kRow);
        y += kRow;
    }
    // Placed below the last row even while hidden.
    m_toggle->setGeometry(0, y, width(), kRow);
}

void ChatChangesCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect());
    wbpaint::fillRounded(p, card, 10, KeltoColors::paper(), lineColor());
    p.save();
    // The header fill is a plain rectangle; the clip, one pixel inside the border with radius 9
    // for the card's 10, keeps its corners off the rounded edge. restore() ends the clip before
    // the glyph and text are drawn.
    QPainterPath clip;
    clip.addRoundedRect(card.adjusted(1, 1, -1, -1), 9, 9);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, width(), kHeader), KeltoColors::fieldSurface());
    p.restore();
    wbpaint::drawGlyph(p, QRectF(kPad, 0, 16, kHeader), wbglyph::kFileEdit, 16, KeltoColors::inkDim());
    // Taken from the open button's position, so place() must have run before.
    const double countsRight = m_open->x() - 10;
    const double x = kPad + 16 + 8;
    const QFont f = wbpaint::font(13);
    // Keeps 60 pixels free for the counts: x is 38, so with countsRight at 250 the title gets at
    // most 152.
    const double titleW = std::min(wbpaint::textWidth(title(), f) + 1, std::max(0.0, countsRight - x - 60));
    wbpaint::drawLine(p, QRectF(x, 0, titleW, kHeader), title(), f, KeltoColors::ink());
    const ChangeCounts counts = ChangeCounts::of(m_totals);
    const double countsW = countsWidth(counts);
    // The counts follow the title by 8 pixels unless that would pass countsRight. A title 100 wide
    // and counts 50 wide end at 38 + 100 + 8 + 50 = 196.
    const double countsX = std::min(countsRight, x + titleW + 8 + countsW);
    drawCounts(p, QRectF(countsX - countsW, 0, countsW, kHeader), counts);
}

}  // namespace kelto
