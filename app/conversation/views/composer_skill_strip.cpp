/*
 * Shows the chosen skills as a row of chips, each with a remove button, followed by a note that
 * they apply to this turn only. The strip is built once from its list and never edits it. Removing
 * a chip only reports the remaining skills through `onChanged`, and the chip stays until the owner
 * acts on that. Skills are told apart by path, while the name is only shown.
 */
#include "app/conversation/views/composer_skill_strip.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/skill_item.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

using colormath::withAlpha;

namespace {

constexpr char32_t kRemoveGlyph = 0xE1B2;  // Lucide x
constexpr KeltoTextStyle kNameStyle{12, 400, 1.0};
constexpr int kNameMax = 160;

class RemoveSkillButton : public QAbstractButton {
public:
    RemoveSkillButton(const QString& name, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
        const QString label = QStringLiteral("移除技能 ") + name;
        setObjectName(QStringLiteral("composer-remove-skill"));
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(label);
        KeltoTooltip::attach(this, label);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedSize(24, 24);
        // Calls `onTap` without a null check, so it must be set; the strip passes a lambda for
        // each chip.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        KeltoIcon::paintGlyph(p, QRectF(rect()), IconGlyph::lucide(kRemoveGlyph), 12,
                              underMouse() ? KeltoColors::ink() : KeltoColors::inkMuted());
    }
};

class SkillChip : public QWidget {
public:
    SkillChip(const ComposerSkill& skill, std::function<void()> onRemove, QWidget* parent = nullptr)
        : QWidget(parent), m_name(skill.name) {
        setObjectName(QStringLiteral("composer-skill-chip-") + skill.path);
        setAccessibleName(skill.name);
        // Falls back to the generic skill glyph when the name has no icon of its own.
        m_icon = knownKeltoSkillIcon(skill.name, skill.name).value_or(IconGlyph::lucide(kGenericSkillCodePoint));
        // Short names get their natural width and long ones stop at 160, where paintEvent() elides
        // them.
        m_nameWidth = std::min<double>(kNameMax, QFontMetricsF(font()).horizontalAdvance(m_name));
        m_remove = new RemoveSkillButton(skill.name, std::move(onRemove), this);
        // Icon inset 7, icon 13, gap 5, name, button 24 and end inset 2. A name 60 wide gives 85 +
        // 24 + 2 = 111, and the button then starts at 111 - 26 = 85, right after the name. The
        // same 7 + 13 + 5 places the text in paintEvent(), so both must change together.
        setFixedSize(int(std::ceil(7 + 13 + 5 + m_nameWidth)) + 24 + 2, ComposerSkillStrip::kHeight);
        m_remove->move(width() - 2 - 24, 0);
    }

protected:
    // Hides QWidget::font(), so measuring in the constructor and drawing use the same font
    // whatever the widget inherits.
    QFont font() const { return KeltoFonts::text(kNameStyle.pixelSize, kNameStyle.weight); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(QRectF(rect()), 4, withAlpha(KeltoColors::ink(), 0.045),
                                                          withAlpha(KeltoColors::inkFaint(), 0.13)));
        KeltoIcon::paintGlyph(p, QRectF(7, (height() - 13) / 2.0, 13, 13), m_icon, 13, KeltoColors::inkMuted());
        p.setFont(font());
        p.setPen(KeltoColors::ink());
        // Half a pixel of slack keeps a name that fits exactly from being elided by rounding.
        const QString text = QFontMetricsF(font()).elidedText(m_name, Qt::ElideRight, m_nameWidth + 0.5);
        p.drawText(QPointF(7 + 13 + 5, SlidingPillContent::baselineFor(m_name, kNameStyle, height())), text);
    }

private:
    QString m_name;
    IconGlyph m_icon;
    double m_nameWidth = 0;
    RemoveSkillButton* m_remove;
};

}  // namespace

ComposerSkillStrip::ComposerSkillStrip(QList<ComposerSkill> skills, const OnChanged& onChanged, QWidget* parent)
    : QWidget(parent), m_skills(std::move(skills)) {
    setObjectName(QStringLiteral("composer-skill-strip"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    for (const ComposerSkill& skill : m_skills) {
        // The lambda outlives this constructor, so it captures the callback, the list and the path
        // by value. With paths a, b and c, removing b reports a and c in their old order; entries
        // that share a path go together. Removing the last skill reports an empty list.
        auto remove = [onChanged, all = m_skills, path = skill.path] {
            QList<ComposerSkill> rest;
            for (const ComposerSkill& s : all) {
                if (s.path != path) rest << s;
            }
            if (onChanged) onChanged(rest);
        };
        auto* chip = new SkillChip(skill, remove);
        row->addWidget(chip);
        m_chips << chip;
    }
    auto* note = new KeltoTextBlock(S::isEn() ? QStringLiteral("This turn only") : QStringLiteral("仅本轮使用"),
                                    {12, 400, 1.3}, [] { return KeltoColors::inkDim(); });
    row->addWidget(note, 0, Qt::AlignVCenter);
    // Takes up the spare width, so chips and note stay together at the leading end.
    row->addStretch(1);
}

// The width comes from the row layout, while the height is the constant that the chips are fixed
// to as well.
QSize ComposerSkillStrip::sizeHint() const { return {QWidget::sizeHint().width(), kHeight}; }

}  // namespace kelto
