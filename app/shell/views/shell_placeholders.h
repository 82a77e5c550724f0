#pragma once

// Plain stand-ins for the workbench parts whose own work has not landed:
// the experiment rail, the file space, the Jorv app library and the office
// collaboration panel. Each takes the inputs the workbench hands it, so the
// real view can replace it without the workbench changing.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/ui/shell_enums.h"
#include "app/workbench/views/sidebar_account.h"

namespace kelto {

class WorkbenchBarButton;

struct ExperimentRailInputs {
    // The selected destination follows it; none for automation and settings.
    AppSection section = AppSection::chat;
    std::function<void(AppSection)> onSelect;
    SidebarAccountInputs account;
};

// A 52-wide column: chat, copilot, skills and apps, and the account button
// at its foot.
class ExperimentRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 52;

    explicit ExperimentRail(ExperimentRailInputs inputs, QWidget* parent = nullptr);
    void setInputs(ExperimentRailInputs inputs);
    const ExperimentRailInputs& inputs() const { return m_in; }
    // "rail-chat", "rail-copilot", "rail-skills", "rail-apps".
    WorkbenchBarButton* destination(AppSection section) const;
    SidebarAccount* account() const { return m_account; }

protected:
    // No paintEvent: the workbench beneath is chrome already (the rail
    // exists only in the workbench interface).
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    ExperimentRailInputs m_in;
    QList<WorkbenchBarButton*> m_destinations;
    SidebarAccount* m_account;
};

struct ExperimentSpaceInputs {
    // "space-" + storage key + "-" + account session generation.
    QString key;
    double leftInset = 0;
};

class ExperimentSpace : public QWidget {
    Q_OBJECT
public:
    explicit ExperimentSpace(ExperimentSpaceInputs inputs, QWidget* parent = nullptr);
    void setInputs(ExperimentSpaceInputs inputs);
    const ExperimentSpaceInputs& inputs() const { return m_in; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExperimentSpaceInputs m_in;
};

struct JorvLibraryInputs {
    QString key = QStringLiteral("jorv-library");
};

class JorvLibrary : public QWidget {
    Q_OBJECT
public:
    explicit JorvLibrary(const JorvLibraryInputs& inputs, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct OfficeCollaborationPanelInputs {
    QString conversationId;
    QString document;
    std::function<void()> onClose;
};

class OfficeCollaborationPanel : public QWidget {
    Q_OBJECT
public:
    explicit OfficeCollaborationPanel(OfficeCollaborationPanelInputs inputs, QWidget* parent = nullptr);
    const OfficeCollaborationPanelInputs& inputs() const { return m_in; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OfficeCollaborationPanelInputs m_in;
};

// Draws `text` centred in inkDim, the placeholders' one face.
void paintPlaceholder(QWidget* widget, const QString& text);

}  // namespace kelto
