/*
 * Lets the user edit a project's name and working folder in a dialog and hands the outcome back
 * through a coroutine. The name lives in the line edit and the folder in m_folder; result() joins
 * them and is the one test of validity, shared by the save button, Return and submit. Submitting
 * copies the result to shared storage and then closes the dialog, so the awaiting coroutine never
 * reads the form for its answer.
 */
#include "app/workbench/views/project_group_name_dialog_view.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <memory>

#include "app/ui/kelto_colors.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/paper_button.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"
#include "engine/text.h"

namespace kelto {

namespace {

using wbtext::pick;

// The whole row is one button whose text() is the folder line. TabFocus lets the keyboard reach
// it, while a click leaves the focus where it was.
class FolderRow : public QAbstractButton {
public:
    explicit FolderRow(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("project-group-folder"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        wbpaint::fillRounded(p, QRectF(rect()), 6,
                             underMouse() ? wbpaint::alpha(KeltoColors::ink(), 0.04) : QColor(Qt::transparent),
                             wbpaint::alpha(KeltoColors::inkFaint(), 0.22));
        wbpaint::drawGlyph(p, QRectF(10, 0, 16, height()), wbglyph::kFolder, 15, KeltoColors::inkMuted());
        // Keeps 34 px free on the right for the clear button laid over the row: at width 400 the
        // text ends at 366 and the button starts at 368.
        wbpaint::drawLine(p, QRectF(34, 0, width() - 34 - 34, height()), text(), wbpaint::font(13), KeltoColors::ink());
    }
};

}  // namespace

ProjectGroupNameForm::ProjectGroupNameForm(const std::optional<QString>& name, std::optional<QString> folder,
                                           ProjectFolderChooser chooser,
                                           workspacefolder::DefaultWorkspaceTest isDefault, QWidget* parent)
    : QWidget(parent), m_chooser(std::move(chooser)), m_isDefault(std::move(isDefault)) {
    m_name = new QLineEdit(name.value_or(QString()), this);
    m_name->setObjectName(QStringLiteral("project-group-name"));
    m_name->setPlaceholderText(pick("项目名称", "Project name"));
    m_name->setAccessibleName(pick("项目名称", "Project name"));
    m_name->setFont(wbpaint::font(14));
    m_name->setTextMargins(8, 0, 8, 0);
    QPalette pal = m_name->palette();
    pal.setColor(QPalette::Base, KeltoColors::fieldSurface());
    pal.setColor(QPalette::Text, KeltoColors::ink());
    pal.setColor(QPalette::PlaceholderText, KeltoColors::inkDim());
    m_name->setPalette(pal);
    m_folderButton = new FolderRow(this);
    m_clear = new SidebarGlyphButton(wbglyph::kClose, QStringLiteral("清除文件夹"), 24, 13, this);
    m_clear->setObjectName(QStringLiteral("project-group-folder-clear"));
    // Connected after the initial text is set, so the starting validity is never reported; the
    // dialog reads result() itself for that.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        if (m_onValidity) m_onValidity(result().has_value());
    });
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (result() && m_onSubmit) m_onSubmit();
    });
    // The task is dropped on purpose of no one awaiting it: QCoro starts it at once and it runs on
    // without its handle.
    connect(m_folderButton, &QAbstractButton::clicked, this, [this] { choose(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { setFolder(std::nullopt); });
    // Comes last because setFolder() writes to both the folder row and the clear button.
    setFolder(std::move(folder));
}

QString ProjectGroupNameForm::folderText() const {
    if (!m_folder) return pick("选择工作文件夹", "Choose working folder");
    // The test may be empty, as the dialog's default argument is; calling an empty function would
    // throw, so one that answers false stands in.
    const workspacefolder::DefaultWorkspaceTest isDefault =
        m_isDefault ? m_isDefault : [](const QString&) { return false; };
    return workspacefolder::displayPath(*m_folder, isDefault);
}

void ProjectGroupNameForm::setFolder(std::optional<QString> folder) {
    if (folder) {
        const QString trimmed = text::trimmed(*folder);
        folder = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    }
    // Stored before the lines below, since folderText() reads m_folder. A folder that trims to
    // nothing has become none by now, which also hides the clear button.
    m_folder = std::move(folder);
    m_folderButton->setText(folderText());
    m_folderButton->setAccessibleName(folderText());
    m_clear->setVisible(m_folder.has_value());
    m_folderButton->update();
}

std::optional<ProjectGroupDialogResult> ProjectGroupNameForm::result() const {
    const QString name = text::trimmed(m_name->text());
    if (name.isEmpty()) return std::nullopt;
    return ProjectGroupDialogResult{name, m_folder};
}

QCoro::Task<void> ProjectGroupNameForm::choose() {
    // m_choosing keeps a second click from opening another chooser while the first is awaited.
    if (!m_chooser || m_choosing) co_return;
    m_choosing = true;
    QPointer<ProjectGroupNameForm> self(this);
    QCoro::Task<std::optional<QString>> chosen = m_chooser(this, m_folder.value_or(QString()));
    const std::optional<QString> folder = co_await chosen;
    // The form can be destroyed while the chooser is open, so this check must precede every use of
    // a member. A cancelled choice then leaves the current folder as it was.
    if (!self) co_return;
    m_choosing = false;
    if (folder) setFolder(*folder);
}

void ProjectGroupNameForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed by hand: the field takes 0 to 40, the row 52 to 92 after a 12 px gap, and the clear
    // button sits 8 px into the row. It overlaps the row, so it is raised to stay on top for
    // painting and clicks.
    m_name->setGeometry(0, 0, width(), 40);
    m_folderButton->setGeometry(0, 52, width(), 40);
    m_clear->move(width() - 32, 52 + 8);
    m_clear->raise();
}

QCoro::Task<std::optional<ProjectGroupDialogResult>> showProjectGroupNameDialog(
    QWidget* context, std::optional<QString> initialName, std::optional<QString> initialFolder,
    ProjectFolderChooser chooser, workspacefolder::DefaultWorkspaceTest isDefault) {
    const QString title = initialName ? pick("项目设置", "Project settings") : pick("新建项目", "New project");
    auto* form = new ProjectGroupNameForm(initialName, initialFolder, std::move(chooser), std::move(isDefault));
    auto* cancel = new PaperButton(QStringLiteral("取消"), nullptr);
    auto* save = new DarkButton(QStringLiteral("保存"), nullptr, form->result().has_value());
    cancel->setObjectName(QStringLiteral("project-group-cancel"));
    save->setObjectName(QStringLiteral("project-group-save"));
    auto* dialog = new KeltoDialog(title, form, {cancel, save}, ProjectGroupNameForm::kWidth);
    dialog->setObjectName(QStringLiteral("project-group-dialog"));
    QPointer<KeltoDialog> guard(dialog);
    QPointer<ProjectGroupNameForm> editing(form);
    // Shared by the submit closure and this coroutine, so the value outlasts the form.
    auto saved = std::make_shared<std::optional<ProjectGroupDialogResult>>();
    auto submit = [guard, editing, saved] {
        if (!editing || !editing->result()) return;
        *saved = editing->result();
        if (guard) guard->done(true);
    };
    cancel->setOnPressed([guard] {
        if (guard) guard->done(false);
    });
    save->setOnPressed(submit);
    form->setOnSubmit(submit);
    QPointer<DarkButton> saveGuard(save);
    form->setOnValidity([saveGuard](bool valid) {
        if (saveGuard) saveGuard->setEnabled(valid);
    });
    // Called first and awaited two lines later, so that the name field can take the focus while
    // the dialog is up.
    QCoro::Task<std::optional<bool>> shown = showKeltoDialog(context, dialog);
    if (editing) editing->nameField()->setFocus(Qt::OtherFocusReason);
    const std::optional<bool> answer = co_await shown;
    std::optional<ProjectGroupDialogResult> result;
    // Dismissal gives no answer and counts the same as cancel.
    if (answer.value_or(false)) result = *saved;
    co_return result;
}

}  // namespace kelto
