/*
 * Builds and paints a tinted card with a round mark on the left and a title above a detail text on
 * the right. The child widgets and the layout are set up once in the constructor; after that the
 * height follows from the width through the layout, because both texts can wrap.
 */
#include "app/conversation/views/clarification_overlay.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/color_math.h"
#include "app/ui/icon_glyph.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"

namespace kelto {

namespace {

constexpr char32_t kQuestionGlyph = 0xE117;

class QuestionMark final : public QWidget {
public:
    explicit QuestionMark(QWidget* parent) : QWidget(parent) {
        setFixedSize(30, 30);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A radius of 15 on a square of 30 makes a full circle.
        KeltoBoxPainter::paint(painter, KeltoBox{rect(), 15, colormath::withAlpha(KeltoColors::sky(), 0.18)});
        KeltoIcon::paintGlyph(painter, rect(), IconGlyph::lucide(kQuestionGlyph), 16, KeltoColors::skyDeep());
    }
};

}  // namespace

ClarificationOverlay::ClarificationOverlay(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("clarification-overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    // The texts get what the margins, the mark and the spacing leave: a card 400 wide gives them
    // 400 - 14 - 30 - 12 - 14 = 330.
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(0);
    row->addWidget(new QuestionMark(this), 0, Qt::AlignTop);
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new KeltoTextBlock(title, KeltoTextStyle{13, 600, 1.35}, &KeltoColors::ink, this);
    m_title->setObjectName(QStringLiteral("clarification-title"));
    // The note is part of the same text block, so detailText() returns it too. With an empty
    // detail the text begins with the line break and the note stays on the second line.
    m_detail = new KeltoTextBlock(detail + QStringLiteral("\n在下方输入框回复后按 Return 继续。"),
                                  KeltoTextStyle{12, 400, 1.35}, &KeltoColors::inkMuted, this);
    m_detail->setObjectName(QStringLiteral("clarification-detail"));
    texts->addWidget(m_title);
    texts->addSpacing(4);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
}

QString ClarificationOverlay::detailText() const { return m_detail->text(); }

QSize ClarificationOverlay::sizeHint() const {
    const int width = layout()->sizeHint().width();
    // The height is measured at the hinted width, so the two values of the hint belong together.
    return QSize(width, heightForWidth(width));
}

int ClarificationOverlay::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ClarificationOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KeltoBoxPainter::paint(painter, KeltoBoxPainter::inside(rect(), 10, colormath::withAlpha(KeltoColors::sky(), 0.14),
                                                            colormath::withAlpha(KeltoColors::sky(), 0.45)));
}

}  // namespace kelto
