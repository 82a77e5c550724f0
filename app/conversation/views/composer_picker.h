#pragma once

// The composer's slash and skill picker: a "/" at a word start opens the
// search menu over the enabled skills and the quick actions; the add button
// opens the add menu with the quick actions, a skills pane and the way to
// the search. It reads the composer's inputs and calls its call-backs. The
// menu is a non-modal route beside the composer box: the keys stay in the
// field, and a press outside the box, the field and the menu closes it.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "app/conversation/composer_picker_rules.h"
#include "app/ui/composer_skill.h"
#include "app/ui/composer_slash_token.h"
#include "app/ui/menu_choice.h"
#include "engine/clock.h"

class QKeyEvent;
class QScrollArea;
class QWidget;

namespace kelto {

class Composer;
class ComposerPickerRow;
class KeltoOverlayRoute;
class KeltoTooltip;

class ComposerPicker : public QObject {
    Q_OBJECT
public:
    enum class Mode { closed, search, add };
    static constexpr int kHintDelayMs = 350;

    explicit ComposerPicker(Composer* composer);
    ~ComposerPicker() override;

    Mode mode() const { return m_mode; }
    bool isOpen() const { return m_mode != Mode::closed; }
    bool skillPaneOpen() const { return m_skillPaneOpen; }
    bool onlySkills() const { return m_onlySkills; }
    bool isRefreshing() const { return m_refreshing; }
    int index() const { return m_index; }
    const std::optional<QString>& dismissedSignature() const { return m_dismissedSignature; }
    // The path of the skill whose explanation shows.
    const std::optional<QString>& skillHint() const { return m_skillHint; }

    std::optional<ComposerSlashToken> slash() const;
    std::optional<QString> slashSignature() const;
    QString query() const;
    QList<ComposerSkill> matchingSkills() const;
    bool canSelectSkills() const;
    QString skillRestriction() const;
    // The quick actions the open menu lists.
    QList<MenuChoice> pickerActions() const;
    int rowCount() const;
    // Where the menu goes beside the box now.
    composerpicker::Placement placement() const;

    // The menu's widget while the menu shows, else null; its surfaces are
    // "composer-slash-menu", "composer-add-menu" and "composer-skills-menu".
    QWidget* menu() const { return m_menu; }
    // The row of the menu that is active now, null when none.
    ComposerPickerRow* activeRow() const;
    // The explanation bubble's tooltip while it shows, else null.
    KeltoTooltip* shownHint() const;

    // Follows the draft: opens, reopens or closes the search menu.
    void syncSlashPicker();
    // `dismissSlash`: the same token does not reopen the menu until the text
    // or the caret changes.
    void closePicker(bool dismissSlash = true);
    void openAddPicker();
    void openSkillSearch(bool onlySkills = true);
    void pickSkill(const ComposerSkill& skill);
    void runPickerAction(const QString& value);
    // Shows the active skill's explanation, at once or after the delay.
    void explainPickerSkill(bool keyboard = false);
    void hideSkillHint();
    // The composer's key handler asks the picker first; true: handled.
    bool handlePickerKey(QKeyEvent* event);

    // The inputs or the composer's size changed: an open menu follows.
    void refresh();
    // The window's size changed: an open menu is placed again after the frame.
    void placeLater();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> refreshPickerSkills();
    void startRefresh();
    void showOverlay();
    void hideOverlay();
    // Builds the menu again when what it lists changed, else only marks
    // the active row; places it either way.
    void updateMenu();
    void buildMenu();
    QWidget* buildSearchMenu(const composerpicker::Placement& placement);
    QWidget* buildAddMenu(const composerpicker::Placement& placement);
    QWidget* buildSkillPane(const composerpicker::Placement& placement, bool back);
    ComposerPickerRow* skillRow(const ComposerSkill& skill, int index, bool search, bool wide);
    void markActive();
    void place();
    QString menuSignature(const composerpicker::Placement& placement) const;
    void openPane(bool explain);
    void closePane();
    void setIndex(int index);
    QList<ComposerSkill> hintList() const;
    void focusField();
    void scrollActiveIntoView();

    Composer* m_composer;
    Mode m_mode = Mode::closed;
    bool m_skillPaneOpen = false;
    bool m_onlySkills = false;
    bool m_refreshing = false;
    int m_index = 0;
    std::optional<QString> m_dismissedSignature;
    std::optional<QString> m_skillHint;
    Timer m_hintTimer;
    bool m_placeQueued = false;

    QPointer<KeltoOverlayRoute> m_route;
    QPointer<QWidget> m_menu;
    QString m_builtSignature;
    struct RowEntry {
        QPointer<ComposerPickerRow> row;
        std::function<bool()> active;
        std::optional<QString> skillPath;  // a skill's row
    };
    QList<RowEntry> m_rows;
    QList<QPointer<QScrollArea>> m_scrolls;
};

}  // namespace kelto
