/*
 * Builds widget trees of sample controls with fixed sample data, for callers that render or
 * measure them. buildControlSheet lays out four panes, each with its own route overlay, and
 * returns pointers to the widgets needed later; openPopups takes that sheet and opens a popup in
 * each pane. buildControlGrid instead repeats ten kinds of control as often as asked. The
 * callbacks handed to the controls do nothing. Widgets are owned through their Qt parents, so the
 * pointers in ControlSheet and ControlGrid own nothing and are valid only while root lives.
 */
#include "app/ui/tests/controls_gallery.h"

#include "app/ui/attachment_item.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/views/attachment_chip.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_action_menu.h"
#include "app/ui/views/kelto_confirm.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_select_field.h"
#include "app/ui/views/kelto_switch.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/paper_button.h"
#include "app/ui/views/panel_surface.h"
#include "app/ui/views/status_dot.h"

#include <QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelto::gallery {

namespace {

// The page ground, read from the active palette on every paint.
class Ground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The unnamed painter lives until the end of the statement, so painting has ended before the
    // handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
};

// The colour goes in as a function, so the block can ask the palette again instead of keeping the
// ink of the moment it was built.
QWidget* text(const QString& s, int px = 13, int weight = 400) {
    return new KeltoTextBlock(s, KeltoTextStyle{px, weight, 1.35}, [] { return KeltoColors::ink(); });
}

// Adding a widget to the layout makes it a child of the box, so the caller hands over ownership.
// The box itself has no parent until it is added to another layout.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* w : widgets) layout->addWidget(w);
    // The stretch takes the spare width, which keeps the controls together at the left.
    layout->addStretch(1);
    return box;
}

MenuChoice choice(const QString& value, const QString& label) {
    MenuChoice c;
    c.value = value;
    c.label = label;
    return c;
}

// The order matters: openPopups opens the submenu of the effort row by its index, 2, so a row
// inserted before it would break that call. The other rows each show a different variant, such as
// a section label, a subtitle, a disabled row or a divider.
QList<MenuChoice> modelChoices() {
    QList<MenuChoice> list;
    MenuChoice a = choice("fast", "快速模型");
    a.section = QStringLiteral("模型 Models");
    a.shortcut = QStringLiteral("F");
    a.icon = iconOf(KeltoGlyph::edit);
    list << a;
    MenuChoice b = choice("deep", "深度推理 Deep reasoning");
    b.subtitle = QStringLiteral("较慢，但更仔细地思考复杂任务");
    list << b;
    MenuChoice c = choice("effort", "推理强度 Effort");
    c.subtitle = QStringLiteral("高");
    c.inlineSubtitle = true;
    c.children = QList<MenuChoice>{choice("low", "低 Low"), choice("medium", "中 Medium"), choice("high", "高 High")};
    list << c;
    MenuChoice d = choice("off", "不可用 Unavailable");
    d.enabled = false;
    list << d;
    MenuChoice e = choice("muted", "稍后 Later");
    e.muted = true;
    list << e;
    MenuChoice f = choice("delete", "删除对话 Delete");
    f.destructive = true;
    f.dividerBefore = true;
    f.icon = iconOf(KeltoGlyph::trash);
    list << f;
    return list;
}

KeltoSelectField<QString>* selectField(std::optional<QString> value) {
    using Field = KeltoSelectField<QString>;
    return new Field({{"zh", "简体中文", nullptr}, {"en", "English", nullptr}, {"auto", "跟随系统 System", nullptr}},
                     std::move(value), [](const QString&) {});
}

// The entries come from a function, so the list is built when the menu calls it and not here.
KeltoActionMenu<QString>* actionMenu() {
    using Menu = KeltoActionMenu<QString>;
    return new Menu(
        [] {
            return QList<Menu::Entry>{Menu::Entry::item("rename", "重命名 Rename"),
                                      Menu::Entry::item("pin", "置顶 Pin"), Menu::Entry::makeDivider(),
                                      Menu::Entry::item("archive", "归档 Archive", false),
                                      Menu::Entry::item("delete", "删除 Delete")};
        },
        [](const QString&) {});
}

// Goes through fromJson, so the sample is read like any other JSON attachment. The editor_context
// key is added only for a design comment; without it the object holds just the path.
AttachmentItem attachment(const QString& path, bool designComment) {
    Json object = Json::object();
    object["path"] = path.toStdString();
    if (designComment) object["editor_context"] = Json::object({{"instruction", "把标题改大一点"}});
    return AttachmentItem::fromJson(object);
}

// A pane with an overlay of its own.
QWidget* pane(QWidget* parent, const QRect& geometry) {
    auto* box = new QWidget(parent);
    box->setGeometry(geometry);
    // The overlay is a child of the box and is deleted with it. It is made before the pane's
    // content, so content added later would lie above it; callers therefore lower their content
    // widget.
    new KeltoRouteOverlay(box);
    return box;
}

QVBoxLayout* column(QWidget* w, int margin = 24) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(14);
    return layout;
}

}  // namespace

// The panes tile the sheet exactly: 760 + 680 = 1440 across, 420 + 480 = 900 down on the right,
// and 300 + 380 = 680 for the two lower panes. Build the sheet before showing the parent, because
// Qt does not show children created under a visible widget by itself.
ControlSheet buildControlSheet(QWidget* parent) {
    ControlSheet sheet;
    sheet.root = new Ground(parent);
    sheet.root->setGeometry(0, 0, 1440, 900);

    // Left: every control, closed, and a menu button whose menu opens.
    sheet.menuPane = pane(sheet.root, {0, 0, 760, 900});
    auto* content = new QWidget(sheet.menuPane);
    content->setGeometry(sheet.menuPane->rect());
    // Puts the content under the overlay made in pane(), so that popups appear over the controls.
    content->lower();
    QVBoxLayout* left = column(content);
    auto* face = new QWidget;
    {
        auto* l = new QHBoxLayout(face);
        l->setContentsMargins(8, 4, 8, 4);
        l->addWidget(text(QStringLiteral("快速模型 ▾"), 13, 500));
    }
    sheet.menuButton = new KeltoMenuButton(face, modelChoices(), [](const QString&) {});
    // Matches the value of the first row in modelChoices, the one whose label the face shows.
    sheet.menuButton->selectedValue = QStringLiteral("fast");
    sheet.menuButton->menuWidth = 300;
    left->addWidget(row({sheet.menuButton, text(QStringLiteral("KeltoMenuButton"), 12)}));
    // The menu opens in the overlay and takes no space in this layout, so without the gap it would
    // cover the rows below.
    left->addSpacing(330);  // room for the open menu
    left->addWidget(row({new KeltoSwitch(true, [](bool) {}), new KeltoSwitch(false, [](bool) {}), new KeltoSwitch(true),
                         new KeltoSwitch(false), new KeltoTextAction(QStringLiteral("编辑"), [] {}),
                         new KeltoTextAction(
                             QStringLiteral("删除"), [] {}, true),
                         new KeltoTextAction(QStringLiteral("不可用")),
                         new KeltoTextAction(
                             QStringLiteral("推移 nudge"), [] {}, false, true)}));
    left->addWidget(row({new PaperButton(QStringLiteral("取消"), [] {}), new DarkButton(QStringLiteral("保存"), [] {}),
                         new PaperButton(
                             QStringLiteral("禁用"), [] {}, false),
                         new DarkButton(
                             QStringLiteral("禁用"), [] {}, false),
                         new StatusDot}));
    left->addWidget(row({new AttachmentChip(attachment(QStringLiteral("/tmp/设计稿.png"), true), [] {}),
                         new AttachmentChip(attachment(QStringLiteral("/tmp/notes.md"), false))}));
    // The second field's value, none, is not among zh, en and auto, so it shows a field whose
    // value matches no option.
    left->addWidget(row({selectField(QStringLiteral("zh")), selectField(QStringLiteral("none")), actionMenu()}));
    left->addWidget(
        new PanelSurface(text(QStringLiteral("PanelSurface · 面板表面，带细边框与圆角。")), {14, 12, 14, 12}));
    left->addStretch(1);

    // Right top: an open select field.
    sheet.selectPane = pane(sheet.root, {760, 0, 680, 420});
    auto* selectHost = new QWidget(sheet.selectPane);
    selectHost->setGeometry(sheet.selectPane->rect());
    selectHost->lower();
    QVBoxLayout* top = column(selectHost);
    top->addWidget(text(QStringLiteral("KeltoSelectField"), 12));
    sheet.selectField = selectField(QStringLiteral("en"));
    top->addWidget(row({sheet.selectField}));
    top->addStretch(1);

    // Right bottom: an open action menu, and the confirmation dialog.
    sheet.actionPane = pane(sheet.root, {760, 420, 300, 480});
    auto* actionHost = new QWidget(sheet.actionPane);
    actionHost->setGeometry(sheet.actionPane->rect());
    actionHost->lower();
    QVBoxLayout* bottom = column(actionHost);
    bottom->addWidget(text(QStringLiteral("KeltoActionMenu"), 12));
    sheet.actionMenu = actionMenu();
    bottom->addWidget(row({sheet.actionMenu}));
    bottom->addStretch(1);

    sheet.confirmPane = pane(sheet.root, {1060, 420, 380, 480});
    auto* confirmHost = new QWidget(sheet.confirmPane);
    confirmHost->setGeometry(sheet.confirmPane->rect());
    confirmHost->lower();
    column(confirmHost)->addWidget(text(QStringLiteral("showKeltoConfirm"), 12));
    return sheet;
}

// Needs a sheet from buildControlSheet, since the pointers are used unchecked. Each popup goes to
// a different pane, so none has to close for another.
void openPopups(const ControlSheet& sheet) {
    sheet.menuButton->showMenu();
    // Index 2 counts from zero and is the effort row, the only one with children. If no menu is
    // open the submenu is skipped.
    if (KeltoFloatingMenu* menu = sheet.menuButton->openMenu()) menu->openSubmenu(2);
    // The sheet stores plain QWidget pointers, which keeps the control templates out of the
    // header. These casts are unchecked and hold only because buildControlSheet stored exactly
    // these types.
    static_cast<KeltoSelectFieldBase*>(sheet.selectField)->openMenu();
    static_cast<KeltoActionMenuBase*>(sheet.actionMenu)->toggleMenu();
    // The task keeps running on its own; the dialog owns what it needs.
    [](QWidget* context) -> QCoro::Task<> {
        // The pane is passed as a parameter and not captured: a coroutine copies its parameters
        // into its own frame, while captures would die with the temporary lambda at the end of
        // this statement, long before the dialog is answered.
        co_await showKeltoConfirm(context, QStringLiteral("删除"),
                                  QStringLiteral("删除后无法恢复，确定要删除这个对话吗？"), QStringLiteral("删除对话"),
                                  true);
    }(sheet.confirmPane);
}

// A count of zero gives an empty ground. menuButton stays null for fewer than ten controls, since
// the first menu button comes at i = 9.
ControlGrid buildControlGrid(int count, QWidget* parent) {
    ControlGrid grid;
    grid.root = new Ground(parent);
    auto* layout = new QGridLayout(grid.root);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    // Equal to the number of kinds in the switch, so each column holds one kind. For example, i =
    // 27 lands in row 2, column 7, and is an action menu.
    constexpr int kColumns = 10;
    for (int i = 0; i < count; ++i) {
        QWidget* w = nullptr;
        switch (i % 10) {
            // Only multiples of ten get here, so the switches alternate down the column: 0 is on,
            // 10 is off, 20 is on.
            case 0: w = new KeltoSwitch(i % 20 == 0, [](bool) {}); break;
            case 1: w = new KeltoTextAction(QStringLiteral("编辑 %1").arg(i), [] {}); break;
            case 2: w = new PaperButton(QStringLiteral("取消"), [] {}); break;
            case 3: w = new DarkButton(QStringLiteral("保存"), [] {}); break;
            case 4: w = new StatusDot; break;
            case 5: w = new AttachmentChip(attachment(QStringLiteral("/tmp/file-%1.png").arg(i), false), [] {}); break;
            case 6: w = selectField(QStringLiteral("zh")); break;
            case 7: w = actionMenu(); break;
            case 8: w = new PanelSurface(text(QStringLiteral("面板 %1").arg(i)), {8, 6, 8, 6}); break;
            default: {
                auto* face = text(QStringLiteral("模型 %1 ▾").arg(i), 13, 500);
                auto* button = new KeltoMenuButton(face, modelChoices(), [](const QString&) {});
                // Keeps the first menu button; later ones are in the grid but are not reported.
                if (!grid.menuButton) grid.menuButton = button;
                w = button;
            }
        }
        layout->addWidget(w, i / kColumns, i % kColumns);
        ++grid.controls;
    }
    return grid;
}

}  // namespace kelto::gallery
