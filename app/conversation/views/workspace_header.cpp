/*
 * Builds a fixed-height strip with the conversation's title menu at the left and the workspace
 * toggle at the right. The inputs are read once, in the constructor, and clicks go out through the
 * callbacks they carry. Nothing here changes the open state after a click: a different state,
 * title or layout takes a new header.
 */
#include "app/conversation/views/workspace_header.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/conversation/views/conversation_title_menu.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_box_painter.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_page_entrance.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

namespace {

constexpr char32_t kPanelGlyph = 0xE431;  // Lucide panel-right
constexpr int kToggleSize = 28;

// Holds the open state it was built with, and a click just calls the callback without flipping
// m_open.
class InspectorToggle final : public QAbstractButton {
public:
    InspectorToggle(bool open, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent), m_open(open) {
        setObjectName(QStringLiteral("workspace-inspector-toggle"));
        setFixedSize(kToggleSize, kToggleSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // The callback is moved into the lambda, so it lives as long as the connection.
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) onTap();
        });
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        m_hover = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        m_hover = false;
        update();
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Open takes precedence over hover, so an open toggle looks the same with the pointer on
        // it.
        if (m_open)
            KeltoBoxPainter::paint(p, {box, 6, colormath::withAlpha(KeltoColors::ink(), 0.06)});
        else if (m_hover)
            KeltoBoxPainter::paint(p, {box, 6, KeltoColors::inkWellHover()});
        KeltoIcon::paintGlyph(p, box, IconGlyph::lucide(kPanelGlyph), 16,
                              m_open ? KeltoColors::ink() : KeltoColors::inkMuted());
        // Painted last so the focus outline lies over the fill and the glyph.
        if (hasFocus())
            KeltoBoxPainter::paint(p, KeltoBoxPainter::inside(box, 6, Qt::transparent, KeltoColors::skyDeep()));
    }

private:
    bool m_open;
    bool m_hover = false;
};

}  // namespace

WorkspaceHeader::WorkspaceHeader(WorkspaceHeaderInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("workspace-header"));
    // From here on read m_inputs, as the parameter has been moved from.
    const int pad = m_inputs.roomy ? 22 : 14;
    setFixedHeight(m_inputs.roomy ? 44 : 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(pad, 0, pad, 0);
    row->setSpacing(8);
    // Created without a parent; the KeltoPageContent around it goes into the layout, which parents
    // that wrapper to the header.
    m_title = new ConversationTitleMenu(m_inputs.title, m_inputs.showTitle, m_inputs.actions, m_inputs.onAction);
    row->addWidget(new KeltoPageContent(m_title), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_toggle = new InspectorToggle(m_inputs.inspectorOpen, m_inputs.onToggleInspector, this);
    m_toggle->setAccessibleName(toggleTooltip());
    KeltoTooltip::attach(m_toggle, toggleTooltip());
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
}

// Names what a click will do, not the current state: an open workspace gives the label for closing
// it. The constructor uses it for both the accessible name and the tooltip.
QString WorkspaceHeader::toggleTooltip() const {
    return m_inputs.inspectorOpen ? QStringLiteral("收起工作区") : QStringLiteral("打开工作区");
}

}  // namespace kelto
