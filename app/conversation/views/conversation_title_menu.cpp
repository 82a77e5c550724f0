/*
 * Builds a menu button around one of two faces: the title with a chevron, or a bare glyph. The
 * face is built first and handed to the button, which also receives the choices and the selection
 * callback. Colours are set once both exist and again on each appearance change. Title, face and
 * choices are set at construction, and no method here replaces them.
 */
#include "app/conversation/views/conversation_title_menu.h"

#include <QEvent>
#include <QHBoxLayout>

#include "app/ui/color_math.h"
#include "app/ui/icon_glyph.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {

constexpr char32_t kChevronGlyph = 0xE06D;
constexpr char32_t kMoreGlyph = 0xE0B6;

QWidget* titleFace(const QString& title) {
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(5);
    // The title takes its ink colour as a function, not a value; applyColors() deals only with the
    // icons and the button's hover colour.
    auto* text = new KeltoElidedText(title, KeltoFonts::text(13, 600), 13 * 1.35, &KeltoColors::ink, face);
    text->setObjectName(QStringLiteral("conversation-title"));
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(text, 0);
    // No colour is given here; applyColors() supplies it once the button exists.
    auto* chevron = new KeltoIcon(IconGlyph::lucide(kChevronGlyph), 13, std::nullopt, face);
    chevron->setObjectName(QStringLiteral("conversation-title-chevron"));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    return face;
}

// A 28 × 28 box; its hint is that size too, which the menu button glides to.
class MoreFace final : public QWidget {
public:
    MoreFace() { setFixedSize(28, 28); }
    QSize sizeHint() const override { return QSize(28, 28); }
};

QWidget* moreFace() {
    auto* face = new MoreFace;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new KeltoIcon(IconGlyph::lucide(kMoreGlyph), 16, std::nullopt, face);
    glyph->setObjectName(QStringLiteral("conversation-actions-glyph"));
    row->addWidget(glyph, 0, Qt::AlignCenter);
    return face;
}

}  // namespace

ConversationTitleMenu::ConversationTitleMenu(const QString& title, bool showTitle, QList<MenuChoice> choices,
                                             std::function<void(const QString&)> onSelected, QWidget* parent)
    : QWidget(parent) {
    m_face = showTitle ? titleFace(title) : moreFace();
    m_button = new KeltoMenuButton(m_face, std::move(choices), std::move(onSelected), this);
    m_button->setObjectName(QStringLiteral("conversation-title-menu"));
    m_button->menuWidth = 220;
    m_button->alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Needs both m_face and m_button, so it can't run earlier.
    applyColors();
    if (!showTitle) {
        // The bare glyph has no words of its own, so the same text serves as tooltip and
        // accessible name. The language is read once, here.
        const QString tip = S::isEn() ? QStringLiteral("Conversation actions") : QStringLiteral("对话操作");
        KeltoTooltip::attach(m_button, tip);
        m_button->setAccessibleName(tip);
    } else {
        m_button->setAccessibleName(title);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The left alignment keeps the button at its own width instead of stretching it across the
    // row.
    row->addWidget(m_button, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

bool ConversationTitleMenu::event(QEvent* event) {
    // The event still goes on to the base class, so the refresh adds to the normal handling rather
    // than replacing it.
    if (event->type() == KeltoAppearanceScope::changeEventType()) applyColors();
    return QWidget::event(event);
}

void ConversationTitleMenu::applyColors() {
    // The hover and icon colours are stored as plain values, so they would keep the old palette
    // after an appearance change unless assigned again.
    m_button->hoverColor = colormath::withAlpha(KeltoColors::ink(), 0.07);
    // The search finds the chevron or the more glyph alike, so neither face needs its own branch.
    for (auto* icon : m_face->findChildren<KeltoIcon*>()) icon->setColor(KeltoColors::inkMuted());
}

}  // namespace kelto
