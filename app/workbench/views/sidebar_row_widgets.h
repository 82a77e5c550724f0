#pragma once

// The widgets of the sidebars' rows: conversations, project headers, the
// show-more toggle, an empty project's quiet row and the section labels.
// Each reads the sidebar's inputs through its host when it paints.

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/workbench/sidebar_rows.h"
#include "app/workbench/views/project_sidebar_inputs.h"
#include "engine/clock.h"

class QLineEdit;

namespace kelto {

class KeltoAnimationController;
class SidebarGlyphButton;

// What the rows of one sidebar share.
struct SidebarRowHost {
    const ProjectSidebarInputs* in = nullptr;
    SidebarLayout layout = SidebarLayout::standard;
    std::function<void(const QString& listKey)> toggleList;
    bool classic() const { return layout == SidebarLayout::classic; }
};

class SidebarProjectRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kExitMs = 260;
    static constexpr int kRunCycleMs = 1350;
    static constexpr int kTrailingFadeMs = 170;

    SidebarProjectRow(const SidebarRowHost* host, QWidget* parent = nullptr);
    ~SidebarProjectRow() override;

    void setRow(const SidebarRow& row);
    const ProjectItem& project() const { return m_project; }
    bool isRunning() const { return m_running; }
    bool isRenaming() const { return m_edit != nullptr; }
    bool isLeaving() const { return m_exit.has_value(); }
    bool isHovered() const { return m_hover; }
    QString timeLabel() const { return m_timeLabel; }
    QString shownTitle() const { return m_shownTitle; }
    QLineEdit* renameEdit() const { return m_edit; }
    KeltoMenuButton* moreButton() const { return m_more; }
    // The running dots of one moment: opacity, scale, offset of dot i.
    struct Dot {
        double opacity, scale, dy;
    };
    static Dot runningDot(int i, qint64 monotonicMicros, bool selected);
    void showMenuAt(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    void syncRename();
    void startExit();
    QRectF rowRect() const;
    QList<MenuChoice> choices() const;

    const SidebarRowHost* m_host;
    SidebarRow m_row;
    ProjectItem m_project;
    QString m_timeLabel;
    QString m_trailingKey;  // the classic row's trailing item, faded on change
    QString m_lastTrailingKey;
    qint64 m_trailingChangedAt = -1;
    bool m_running = false;
    bool m_finished = false;
    bool m_hover = false;
    std::optional<SidebarProjectExitKind> m_exit;
    qint64 m_exitStart = -1;
    Timer m_exitTicks;
    Timer m_fadeTicks;
    mutable QString m_shownTitle;
    QPointer<KeltoMenuButton> m_more;
    QLineEdit* m_edit = nullptr;
    SidebarGlyphButton* m_editClose = nullptr;
    bool m_syncing = false;
};

class ProjectGroupHeader : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 120;

    ProjectGroupHeader(const SidebarRowHost* host, QWidget* parent = nullptr);
    void setRow(const SidebarRow& row);
    const ProjectGroup& group() const { return m_group; }
    SidebarGlyphButton* newChatButton() const { return m_newChat; }
    KeltoMenuButton* menuButton() const { return m_menu; }
    double hoverValue() const;
    QString tooltipText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFade();

    const SidebarRowHost* m_host;
    SidebarRow m_row;
    ProjectGroup m_group;
    SidebarGlyphButton* m_newChat;
    KeltoMenuButton* m_menu;
    KeltoAnimationController* m_fade;
};

// The show-more toggle, an empty project's row and the plain labels.
class SidebarTextRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarTextRow(const SidebarRowHost* host, QWidget* parent = nullptr);
    void setRow(const SidebarRow& row);
    const SidebarRow& row() const { return m_row; }
    SidebarGlyphButton* slotButton() const { return m_slot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void activate();

    const SidebarRowHost* m_host;
    SidebarRow m_row;
    bool m_hover = false;
    SidebarGlyphButton* m_slot = nullptr;  // the classic "项目" label's new-project button
};

namespace sidebarwidgets {

QWidget* make(const SidebarRow& row, const SidebarRowHost* host, QWidget* parent);
void update(QWidget* widget, const SidebarRow& row);
// A row that must stay realised off screen: renaming or leaving.
bool keep(QWidget* widget);

}  // namespace sidebarwidgets

}  // namespace kelto
