/*
 * Builds a rail of destination buttons and three plain panels that fill themselves with one
 * palette colour and draw their own accessible name centred. The rail makes its buttons once from
 * a table of sections; later inputs go through a single apply step that renews icons, labels,
 * click handlers and the selected mark. A click travels back to the owner through the callback
 * kept in the stored inputs. Destination names are English when the interface language is English
 * and Chinese otherwise.
 */
#include "app/shell/views/shell_placeholders.h"

#include <QPainter>

#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/string_table.h"
#include "app/workbench/views/workbench_bar_button.h"

namespace kelto {

namespace {

// This is also the top-to-bottom order on the rail. apply() pairs entry i with button i, so each
// entry needs exactly one button, created in this order.
constexpr AppSection kDestinations[] = {AppSection::chat, AppSection::copilot, AppSection::skills, AppSection::apps};

bool english() { return S::uiLanguage() == QStringLiteral("English"); }

QString destinationKey(AppSection section) {
    switch (section) {
        case AppSection::chat: return QStringLiteral("rail-chat");
        case AppSection::copilot: return QStringLiteral("rail-copilot");
        case AppSection::skills: return QStringLiteral("rail-skills");
        case AppSection::apps: return QStringLiteral("rail-apps");
        default: break;
    }
    return {};
}

QString destinationName(AppSection section) {
    switch (section) {
        case AppSection::chat: return english() ? QStringLiteral("Chat") : QStringLiteral("对话");
        case AppSection::copilot: return english() ? QStringLiteral("Files") : QStringLiteral("文件空间");
        case AppSection::skills: return english() ? QStringLiteral("Plugins") : QStringLiteral("插件");
        case AppSection::apps: return english() ? QStringLiteral("Apps") : QStringLiteral("应用");
        default: break;
    }
    return {};
}

// The apps section has no case of its own and takes the appearance glyph, as any section off the
// rail would.
IconGlyph destinationGlyph(AppSection section) {
    switch (section) {
        case AppSection::chat: return iconOf(KeltoGlyph::compose);
        case AppSection::copilot: return iconOf(KeltoGlyph::folder);
        case AppSection::skills: return iconOf(KeltoGlyph::skills);
        default: break;
    }
    return iconOf(KeltoGlyph::appearance);
}

}  // namespace

// Opens its own painter on the widget. Qt allows one active painter per paint device, so a caller
// that fills the background first must end its painter before calling this.
void paintPlaceholder(QWidget* widget, const QString& text) {
    QPainter painter(widget);
    painter.setPen(KeltoColors::inkDim());
    painter.drawText(widget->rect(), Qt::AlignCenter, text);
}

ExperimentRail::ExperimentRail(ExperimentRailInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("experiment-rail"));
    setAccessibleName(QStringLiteral("导航"));
    for (AppSection section : kDestinations) {
        // Created unselected; apply() at the end of the constructor sets the selected mark, and
        // needs the account button to exist by then.
        auto* button = new WorkbenchBarButton(
            destinationGlyph(section), destinationName(section),
            [this, section] {
                if (m_in.onSelect) m_in.onSelect(section);
            },
            false, this);
        button->setObjectName(destinationKey(section));
        m_destinations << button;
    }
    m_account = new SidebarAccount(m_in.account, this);
    m_account->setObjectName(QStringLiteral("rail-account"));
    apply();
}

void ExperimentRail::setInputs(ExperimentRailInputs inputs) {
    m_in = std::move(inputs);
    apply();
}

// Looks the button up by the object name given at construction. A section off the rail, such as
// settings, yields an empty key that no button carries, so the result is null.
WorkbenchBarButton* ExperimentRail::destination(AppSection section) const {
    for (WorkbenchBarButton* button : m_destinations)
        if (button->objectName() == destinationKey(section)) return button;
    return nullptr;
}

void ExperimentRail::apply() {
    for (int i = 0; i < m_destinations.size(); ++i) {
        const AppSection section = kDestinations[i];
        m_destinations[i]->set(
            destinationGlyph(section), destinationName(section),
            [this, section] {
                if (m_in.onSelect) m_in.onSelect(section);
            },
            section == m_in.section);
    }
    m_account->setInputs(m_in.account);
}

// Stacks the buttons from 8 below the top with gaps of 8, so the third starts at 8 + 2 * (kSide +
// 8). The account button is placed from the bottom instead, 12 above the edge.
void ExperimentRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int x = (width() - WorkbenchBarButton::kSide) / 2;
    int y = 8;
    for (WorkbenchBarButton* button : m_destinations) {
        button->setGeometry(x, y, WorkbenchBarButton::kSide, WorkbenchBarButton::kSide);
        y += WorkbenchBarButton::kSide + 8;
    }
    m_account->setGeometry((width() - SidebarAccount::kSide) / 2, height() - SidebarAccount::kSide - 12,
                           SidebarAccount::kSide, SidebarAccount::kSide);
}

ExperimentSpace::ExperimentSpace(ExperimentSpaceInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    // Reads m_in because the parameter has already been moved from.
    setObjectName(m_in.key);
    setAccessibleName(english() ? QStringLiteral("Files") : QStringLiteral("文件空间"));
}

void ExperimentSpace::setInputs(ExperimentSpaceInputs inputs) {
    m_in = std::move(inputs);
    setObjectName(m_in.key);
    update();
}

void ExperimentSpace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KeltoColors::paper());
    painter.setPen(KeltoColors::inkDim());
    // Only the left edge moves, so the text shifts by half the inset: at a width of 600 an inset
    // of 100 centres it on 350 instead of 300.
    painter.drawText(rect().adjusted(int(m_in.leftInset), 0, 0, 0), Qt::AlignCenter, accessibleName());
}

JorvLibrary::JorvLibrary(const JorvLibraryInputs& inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(inputs.key);
    setAccessibleName(english() ? QStringLiteral("Apps") : QStringLiteral("应用"));
}

void JorvLibrary::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paper());
    }
    paintPlaceholder(this, accessibleName());
}

OfficeCollaborationPanel::OfficeCollaborationPanel(OfficeCollaborationPanelInputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)) {
    // One arg() call fills both places in a single pass, so a %1 or %2 inside either value is not
    // replaced again. c1 and plan.docx give office-collaboration-c1-plan.docx.
    setObjectName(QStringLiteral("office-collaboration-%1-%2").arg(m_in.conversationId, m_in.document));
    setAccessibleName(QStringLiteral("办公协作"));
}

void OfficeCollaborationPanel::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), KeltoColors::paperSoft());
    }
    paintPlaceholder(this, accessibleName());
}

}  // namespace kelto
