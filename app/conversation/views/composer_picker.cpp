/*
 * Runs the composer's pop-up menus: a search list that follows a slash token in the text, and an
 * add menu with a pane of skills. The mode, the pane flag and one running row index are the state;
 * mouse and keyboard both change them, and updateMenu then brings the widgets in line. It rebuilds
 * the menu only when a signature of its contents has changed, and otherwise moves the highlight
 * and the position. Choosing a row closes the picker before the host is told or the text is
 * edited.
 */
#include "app/conversation/views/composer_picker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/conversation/composer_rules.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/composer_picker_rows.h"
#include "app/conversation/views/composer_workspace_chip.h"
#include "app/ui/skill_item.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/detach.h"

namespace kelto {

using composerpicker::Placement;

namespace {

constexpr int kSearchMaxWidth = 440;
// The gap is added after each surface and taken off once at the end: surfaces of 300 and 260 give
// 300 + 5 + 260 + 5 = 570, so the menu is 565 wide.
constexpr int kPaneGap = 5;
constexpr int kSurfacePadding = 6;
constexpr char32_t kActionGlyph = 0xE13D;
constexpr char32_t kSkillsGlyph = 0xE29C;
constexpr char32_t kSearchGlyph = 0xE151;
constexpr char32_t kBackGlyph = 0xE048;  // Lucide arrow-left

QString pick(const char* zh, const char* en) { return S::isEn() ? QString::fromUtf8(en) : QString::fromUtf8(zh); }

// Wrapping pieces such as notes grow taller as they get narrower, so their height is asked for at
// the width they will really have. The size hint serves only widgets that have no such rule.
int heightOf(const QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// A menu's column: fixed pieces above and below, and a scrolling list
// between them that gives up room when the column is capped.
class PickerColumn : public QWidget {
public:
    // The width is the space inside the surface's padding, and the cap limits the whole column,
    // headers and footers included. Both are fixed for the column's life; a new placement gets a
    // new column through buildMenu.
    PickerColumn(int width, int cap) : m_width(width), m_cap(cap) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidgetResizable(true);
        // The list must not take the focus when it is clicked, since the arrow keys and Enter
        // reach the picker through the text field.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_body = new QWidget;
        m_body->setAutoFillBackground(false);
        m_bodyLayout = new QVBoxLayout(m_body);
        m_bodyLayout->setContentsMargins(0, 0, 0, 0);
        m_bodyLayout->setSpacing(0);
        m_scroll->setWidget(m_body);
        m_body->setAutoFillBackground(false);  // setWidget turned it on
    }
    void addHeader(QWidget* w) { add(w, m_headers); }
    void addFooter(QWidget* w) { add(w, m_footers); }
    void addBody(QWidget* w) { m_bodyLayout->addWidget(w); }
    QScrollArea* scroll() const { return m_scroll; }

    // The height the column would take with nothing scrolled. It is summed from the pieces
    // themselves at the fixed width, so it is right before the column has ever been shown or laid
    // out.
    int naturalHeight() const {
        int h = bodyHeight();
        for (QWidget* w : m_headers) h += heightOf(w, m_width);
        for (QWidget* w : m_footers) h += heightOf(w, m_width);
        return h;
    }
    // With a cap of 300 and pieces adding up to 420 the column is 300 high and the body scrolls;
    // with pieces of 180 it is 180. The lower bound of 1 keeps an empty column from having no
    // height.
    int shownHeight() const { return std::max(1, std::min(m_cap, naturalHeight())); }
    QSize sizeHint() const override { return {m_width, shownHeight()}; }

protected:
    // Headers are stacked from the top and footers from the bottom, and the scrolling list gets
    // what is left. All the height lost to the cap therefore comes out of the list, and the fixed
    // pieces stay in view.
    void resizeEvent(QResizeEvent*) override {
        int top = 0;
        for (QWidget* w : m_headers) {
            const int h = heightOf(w, width());
            w->setGeometry(0, top, width(), h);
            top += h;
        }
        int bottom = height();
        // Walked backwards because the stacking starts at the bottom edge: the footer added last
        // ends up lowest, so footers read in the order they were added.
        for (auto it = m_footers.crbegin(); it != m_footers.crend(); ++it) {
            const int h = heightOf(*it, width());
            bottom -= h;
            (*it)->setGeometry(0, bottom, width(), h);
        }
        m_scroll->setGeometry(0, top, width(), std::max(0, bottom - top));
    }

private:
    // The column becomes the parent and so the owner. The order of the list is the order on
    // screen.
    void add(QWidget* w, QList<QWidget*>& into) {
        w->setParent(this);
        into << w;
    }
    int bodyHeight() const {
        int h = 0;
        for (int i = 0; i < m_bodyLayout->count(); ++i) {
            if (QWidget* w = m_bodyLayout->itemAt(i)->widget()) h += heightOf(w, m_width);
        }
        return h;
    }

    int m_width;
    int m_cap;
    QScrollArea* m_scroll;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QList<QWidget*> m_headers;
    QList<QWidget*> m_footers;
};

// A menu surface of a fixed width around its column.
QWidget* surfaceFor(const QString& key, int width, PickerColumn* column) {
    auto* surface = new KeltoMenuSurface(column, kSurfacePadding);
    surface->setObjectName(key);
    // The padding counts on both sides, so a column 300 high gives a surface 312 high. The
    // builders make the column 12 narrower than the surface for the same reason.
    surface->resize(width, column->shownHeight() + 2 * kSurfacePadding);
    return surface;
}

// The menu's widget: its surfaces side by side, bottoms aligned.
class PickerMenu : public QWidget {
public:
    PickerMenu() {
        setObjectName(QStringLiteral("composer-picker"));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setSurfaces(const QList<QWidget*>& surfaces) {
        int x = 0, h = 0;
        // The tallest surface has to be known before the first one is moved, because the shorter
        // ones are pushed down by the difference to line up at the bottom.
        for (QWidget* s : surfaces) h = std::max(h, s->height());
        for (QWidget* s : surfaces) {
            s->setParent(this);
            s->move(x, h - s->height());
            s->show();
            x += s->width() + kPaneGap;
        }
        // Without surfaces x is 0 and the width would come out as -5, hence the lower bound of 1.
        resize(std::max(1, x - kPaneGap), std::max(1, h));
    }
};

}  // namespace

ComposerPicker::ComposerPicker(Composer* composer) : QObject(composer), m_composer(composer) {
    // This filter stays for the picker's whole life; the one on the overlay comes and goes with
    // the menu. Both lead to placeLater.
    m_composer->installEventFilter(this);
}

// The delayed hint and the route's outside-press handler both capture this object, so the timer is
// stopped and the route dismissed before it goes.
ComposerPicker::~ComposerPicker() {
    m_hintTimer.cancel();
    hideOverlay();
}

// --- derived values ---

std::optional<ComposerSlashToken> ComposerPicker::slash() const {
    const ComposerTextController* controller = m_composer->controller();
    return controller ? ComposerSlashToken::at(controller->value()) : std::nullopt;
}

// Identifies the slash token together with the text around it. closePicker stores it to remember
// what the user dismissed, and syncSlashPicker compares against it. It is empty when the caret is
// at no token.
std::optional<QString> ComposerPicker::slashSignature() const {
    const ComposerTextController* controller = m_composer->controller();
    return composerpicker::slashSignature(slash(), controller ? controller->text() : QString());
}

QString ComposerPicker::query() const {
    const auto token = slash();
    return token ? token->query : QString();
}

QList<ComposerSkill> ComposerPicker::matchingSkills() const {
    return composerpicker::matchingSkills(m_composer->inputs().availableSkills, query());
}

// Either a restriction or a pending clarification blocks choosing. The same test guards pickSkill,
// disables the skill rows, brings up the explaining note and shapes the action list, so the mouse
// and the keyboard agree.
bool ComposerPicker::canSelectSkills() const {
    const ComposerInputs& in = m_composer->inputs();
    return !in.skillRestriction && !in.clarificationPending;
}

QString ComposerPicker::skillRestriction() const {
    const ComposerInputs& in = m_composer->inputs();
    return composerpicker::skillRestrictionText(in.skillRestriction, in.clarificationPending);
}

// The builders, rowCount and the Enter handling all read the actions from here, which keeps an
// index pointing at the same action in each of them. In search mode the list is narrowed by the
// query.
QList<MenuChoice> ComposerPicker::pickerActions() const {
    const ComposerInputs& in = m_composer->inputs();
    // The folder name is passed on only while the conversation is empty; otherwise choicesFor is
    // told there is none.
    const std::optional<QString> folder =
        in.emptyConversation ? std::optional(ComposerWorkspaceChip::folderName(in.workspaceRoot)) : std::nullopt;
    QList<MenuChoice> all = composeraddmenu::choicesFor(canSelectSkills(), in.goalActive, m_composer->isChat(), folder);
    if (m_mode == Mode::add) return all;
    if (m_mode == Mode::search) return composerpicker::searchActions(all, query(), m_onlySkills);
    return {};
}

// How many rows the arrow keys can reach. Search counts the skills and then the actions; the open
// pane counts the skills and the row that searches them all; the add menu counts the actions and
// the two fixed rows below them. With 5 actions the add menu has 7 rows, 0 to 6. The pane's back
// row is not counted, so the arrows skip it.
int ComposerPicker::rowCount() const {
    switch (m_mode) {
        case Mode::search: return int(matchingSkills().size() + pickerActions().size());
        case Mode::add:
            return m_skillPaneOpen ? int(m_composer->inputs().availableSkills.size()) + 1
                                   : int(pickerActions().size()) + 2;
        case Mode::closed: break;
    }
    return 0;
}

Placement ComposerPicker::placement() const {
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(m_composer);
    QWidget* box = m_composer->box();
    if (!overlay || !box || !box->window()) return composerpicker::placementFor(QRectF(0, 0, 1, 1), QSizeF(1, 1));
    const QPoint inWindow = box->mapTo(box->window(), QPoint(0, 0));
    // The box and the overlay need not share a parent, so the box's corner goes through window
    // coordinates into the overlay's, which are the ones place() moves the menu in.
    const QPoint inOverlay = overlay->mapFrom(box->window(), inWindow);
    return composerpicker::placementFor(QRectF(inOverlay, QSizeF(box->size())), QSizeF(overlay->size()));
}

ComposerPickerRow* ComposerPicker::activeRow() const {
    for (const RowEntry& entry : m_rows) {
        if (entry.row && entry.row->isActive()) return entry.row;
    }
    return nullptr;
}

KeltoTooltip* ComposerPicker::shownHint() const {
    for (const RowEntry& entry : m_rows) {
        if (!entry.row || !entry.skillPath) continue;
        auto* tip = entry.row->findChild<KeltoTooltip*>(QString(), Qt::FindDirectChildrenOnly);
        if (tip && tip->isShowing()) return tip;
    }
    return nullptr;
}

// --- state changes ---

void ComposerPicker::syncSlashPicker() {
    hideSkillHint();
    const std::optional<QString> signature = slashSignature();
    if (!signature) {
        // Once the token is gone the dismissal is forgotten, so typing the same slash text again
        // opens the search again.
        m_dismissedSignature.reset();
        if (m_mode == Mode::search) closePicker(false);
        return;
    }
    // The user closed the picker on exactly this text. It stays closed until the token or the text
    // changes.
    if (signature == m_dismissedSignature) return;
    const bool wasSearch = m_mode == Mode::search;
    m_mode = Mode::search;
    // A changed query gives a different list, so the old index could point at an unrelated row;
    // the highlight goes back to the first.
    m_index = 0;
    showOverlay();
    // The skills are reloaded when the search opens, not for each further character of the query.
    if (!wasSearch) startRefresh();
}

// dismissSlash is true when the user turns the picker away (Escape, Tab, a press outside), which
// keeps it from reopening on the same text. It is false when a choice was made or the token went
// away.
void ComposerPicker::closePicker(bool dismissSlash) {
    hideSkillHint();
    // Taken before the overlay goes, while the text is still the one the user dismissed.
    if (dismissSlash) m_dismissedSignature = slashSignature();
    m_mode = Mode::closed;
    m_skillPaneOpen = false;
    m_onlySkills = false;
    hideOverlay();
}

void ComposerPicker::openAddPicker() {
    // The add button works as a toggle: a second press closes the menu.
    if (m_mode == Mode::add) {
        closePicker(true);
        return;
    }
    focusField();
    m_mode = Mode::add;
    m_onlySkills = false;
    m_skillPaneOpen = false;
    m_index = 0;
    showOverlay();
    startRefresh();
}

// Types a slash at the caret, so that what follows becomes the query, and opens the search on it.
// A slash counts only at the start of a word, so spaces are added where the neighbours need them.
void ComposerPicker::openSkillSearch(bool onlySkills) {
    closePicker(false);
    if (ComposerTextController* controller = m_composer->controller()) {
        const ComposerTextValue value = controller->value();
        const QString& text = value.text;
        const int caret =
            value.hasValidSelection() ? std::clamp(value.selectionExtent, 0, int(text.size())) : int(text.size());
        const bool wordStart = caret == 0 || text.at(caret - 1).isSpace();
        // With the caret between b and c in "abcd" the insert is " /", the slash ends at offset 4,
        // and a space follows because c is not one: "ab / cd" with the caret right after the
        // slash. In an empty draft just "/" goes in.
        QString insert = wordStart ? QStringLiteral("/") : QStringLiteral(" /");
        const int slashEnd = caret + int(insert.size());
        if (caret < text.size() && !text.at(caret).isSpace()) insert += QLatin1Char(' ');
        controller->setValue(ComposerTextValue::collapsedAt(text.left(caret) + insert + text.mid(caret), slashEnd));
    }
    // Set after closePicker, which clears this flag and the mode.
    m_onlySkills = onlySkills;
    m_mode = Mode::search;
    m_index = 0;
    showOverlay();
    focusField();
}

// Adds the skill to the host's selection, closes the picker and takes the slash token out of the
// text. Picking a skill that is already selected changes no selection but still closes and tidies
// up. When choosing is blocked or the limit is reached nothing happens and the picker stays open.
void ComposerPicker::pickSkill(const ComposerSkill& skill) {
    if (!canSelectSkills()) return;
    const ComposerInputs& in = m_composer->inputs();
    // Skills are told apart by path; two with the same name remain different skills.
    const bool selected = std::any_of(in.selectedSkills.cbegin(), in.selectedSkills.cend(),
                                      [&](const ComposerSkill& s) { return s.path == skill.path; });
    if (!selected) {
        if (in.selectedSkills.size() >= composerpicker::kMaxSelectedSkills) return;
        if (m_composer->callbacks().onSelectedSkillsChanged)
            m_composer->callbacks().onSelectedSkillsChanged(in.selectedSkills + QList<ComposerSkill>{skill});
    }
    // Read before closePicker, which sets the mode to closed. Only the search was opened by a
    // token in the text; the add menu leaves the draft as it is.
    const bool removeToken = m_mode == Mode::search;
    closePicker(false);
    if (ComposerTextController* controller = m_composer->controller(); controller && removeToken)
        controller->setValue(ComposerSlashToken::removeFrom(controller->value()));
    focusField();
}

void ComposerPicker::runPickerAction(const QString& value) {
    const bool removeToken = m_mode == Mode::search;
    closePicker(false);
    ComposerTextController* controller = m_composer->controller();
    if (controller && removeToken) controller->setValue(ComposerSlashToken::removeFrom(controller->value()));
    // What the host's call-backs were when the action was chosen.
    const ComposerCallbacks callbacks = m_composer->callbacks();
    auto call = [](const std::function<void()>& fn) {
        if (fn) fn();
    };
    if (value == QLatin1String("attach")) {
        call(callbacks.onAddAttachment);
    } else if (value == QLatin1String("capture")) {
        call(callbacks.onCaptureApplication);
    } else if (value == QLatin1String("generate-image")) {
        if (controller) {
            const QString prefix = pick("生成一张图：", "Generate one image: ");
            // Read after the slash token has been removed, so the prefix goes in front of the
            // plain draft. A draft that already starts with the prefix is kept as it is and does
            // not get it twice.
            const QString text = controller->text();
            controller->setText(text.startsWith(prefix) ? text : prefix + text);
        }
    } else if (value == QLatin1String("workspace")) {
        call(callbacks.onChooseWorkspace);
    } else if (value == QLatin1String("goal")) {
        if (callbacks.onSetGoal) callbacks.onSetGoal(!m_composer->inputs().goalActive);
    } else if (value == QLatin1String("end-goal")) {
        call(callbacks.onEndGoal);
    }
    focusField();
}

// The skills in the order of their row indices in the current mode, so an index into this list is
// also a row index. Action rows lie past its end and therefore have no hint.
QList<ComposerSkill> ComposerPicker::hintList() const {
    if (m_mode == Mode::search) return matchingSkills();
    if (m_mode == Mode::add && m_skillPaneOpen) return m_composer->inputs().availableSkills;
    return {};
}

// Shows the highlighted skill's hint, at once for the keyboard and after a delay for the mouse, so
// that sweeping the pointer over the list does not flash a hint for each row.
void ComposerPicker::explainPickerSkill(bool keyboard) {
    hideSkillHint();
    const QList<ComposerSkill> list = hintList();
    if (m_index < 0 || m_index >= list.size()) return;
    const Mode mode = m_mode;
    const int index = m_index;
    const QString path = list.at(index).path;
    auto show = [this, mode, index, path] {
        const QList<ComposerSkill> now = hintList();
        // The list may have been filtered, reloaded or replaced during the delay. The hint appears
        // only if the same skill still stands at the same highlighted index.
        if (m_mode != mode || m_index != index || index >= now.size() || now.at(index).path != path) return;
        m_skillHint = path;
        markActive();
    };
    if (keyboard)
        show();
    else
        m_hintTimer = Clock::current().singleShot(kHintDelayMs, show, this);
}

void ComposerPicker::hideSkillHint() {
    // Cancelled even when no hint is showing, since one may still be waiting for its delay.
    m_hintTimer.cancel();
    if (!m_skillHint) return;
    m_skillHint.reset();
    markActive();
}

// Gives the picker first use of a key. True means the key is used up; false hands it back, so the
// field or the composer acts on it as usual. The highlighted index is the only thing Enter goes
// by.
bool ComposerPicker::handlePickerKey(QKeyEvent* event) {
    if (!isOpen()) return false;
    // While an input method composes, the arrows and Enter belong to its candidate list. The field
    // and the controller each keep a composing state, and either one is enough to stay out of the
    // way.
    if (ComposerField* field = m_composer->field(); field && field->isComposing()) return false;
    if (m_composer->controller() && m_composer->controller()->value().isComposing()) return false;
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (key) {
        case Qt::Key_Escape: closePicker(true); return true;
        case Qt::Key_Tab:
        // The picker closes but the key is handed back, so Tab still moves the focus on.
        case Qt::Key_Backtab: closePicker(true); return false;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            const int count = rowCount();
            if (count > 0) {
                setIndex(composerpicker::steppedIndex(m_index, key == Qt::Key_Down ? 1 : -1, count));
                explainPickerSkill(true);
                scrollActiveIntoView();
            }
            return true;
        }
        case Qt::Key_Left:
            // In the search Left and Right are handed back and move the caret through the query.
            if (m_mode != Mode::add) return false;
            hideSkillHint();
            closePane();
            return true;
        case Qt::Key_Right:
            if (m_mode != Mode::add) return false;
            openPane(true);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: break;
        default: return false;
    }
    // Enter with Shift is not a choice and goes back to the caller.
    if (shift) return false;
    if (m_mode == Mode::search) {
        const QList<ComposerSkill> skills = matchingSkills();
        const QList<MenuChoice> actions = pickerActions();
        // Skills come first in the shared index and actions after them: with 3 skills, index 4 is
        // action 4 - 3 = 1, the second one. An empty list matches neither branch, yet the key is
        // still used up, so Enter does not reach the field.
        if (m_index < skills.size())
            pickSkill(skills.at(m_index));
        else if (m_index - skills.size() < actions.size())
            runPickerAction(actions.at(m_index - skills.size()).value);
        return true;
    }
    if (m_skillPaneOpen) {
        const QList<ComposerSkill> skills = m_composer->inputs().availableSkills;
        if (m_index < skills.size()) {
            // A fifth skill is refused: its row is disabled and Enter does nothing.
            pickSkill(skills.at(m_index));
        } else {
            openSkillSearch(true);
        }
        return true;
    }
    const QList<MenuChoice> actions = pickerActions();
    if (m_index < actions.size())
        runPickerAction(actions.at(m_index).value);
    else if (m_index == actions.size())
        openPane(true);
    else
        openSkillSearch(true);
    return true;
}

// Opens the pane with its first skill highlighted. The keyboard asks for that skill's hint right
// away; a click or hover does not, since the pointer is still on the row that opened the pane.
void ComposerPicker::openPane(bool explain) {
    m_skillPaneOpen = true;
    m_index = 0;
    updateMenu();
    if (explain) explainPickerSkill(true);
}

void ComposerPicker::closePane() {
    m_skillPaneOpen = false;
    // The row after the last action is the one that opens the pane, so the highlight returns to
    // where the pane was entered.
    m_index = int(pickerActions().size());
    updateMenu();
}

void ComposerPicker::setIndex(int index) {
    if (m_index == index) return;
    m_index = index;
    markActive();
}

void ComposerPicker::focusField() {
    if (ComposerField* field = m_composer->field()) field->setFocus(Qt::OtherFocusReason);
}

void ComposerPicker::startRefresh() { detach(refreshPickerSkills(), QStringLiteral("skill refresh")); }

// Reloads the skills through the host and shows the reloading state meanwhile. Only one reload
// runs at a time; another request during it is dropped.
QCoro::Task<void> ComposerPicker::refreshPickerSkills() {
    // Copied into the coroutine, because the composer's call-backs can be replaced while the
    // reload is waiting.
    const auto refresh = m_composer->callbacks().onRefreshSkills;
    if (m_refreshing || !refresh) co_return;
    m_refreshing = true;
    updateMenu();
    // The picker can be destroyed during the wait, so members are reached through this pointer
    // afterwards.
    QPointer<ComposerPicker> self(this);
    std::exception_ptr failure;
    try {
        co_await refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed reload only ends the reloading state; the lists show what
    // is available.
    if (self) {
        self->m_refreshing = false;
        self->updateMenu();
    }
    // Thrown again only after the reloading state has been cleared, so the failure reaches detach
    // without leaving the menu in that state.
    if (failure) std::rethrow_exception(failure);
}

void ComposerPicker::refresh() { updateMenu(); }

void ComposerPicker::placeLater() {
    // A window resize brings a burst of move and resize events. The first one queues a single
    // update and the rest find it queued.
    if (!isOpen() || m_placeQueued) return;
    m_placeQueued = true;
    // The zero delay lets the pending layout finish, so the placement is taken from the new
    // geometry. With this object as context, the call is dropped if the picker is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_placeQueued = false;
        updateMenu();
    });
}

bool ComposerPicker::eventFilter(QObject* watched, QEvent* event) {
    if (isOpen() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeLater();
    return QObject::eventFilter(watched, event);
}

// --- the overlay ---

void ComposerPicker::showOverlay() {
    // Already shown, as when the query changes or the skill search takes over: the same route is
    // kept and only its contents are brought up to date.
    if (m_route) {
        updateMenu();
        return;
    }
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(m_composer);
    if (!overlay) return;
    auto* menu = new PickerMenu;
    m_menu = menu;
    m_builtSignature.clear();
    auto* route = new KeltoOverlayRoute(menu);
    // The field has to keep the focus and go on receiving text while the menu is up, so the route
    // must not block what lies beneath it. The box and the field form its tap group for the same
    // reason.
    route->nonModal = true;
    route->forwardMs = 0;
    route->reverseMs = 0;
    route->tapGroup = {m_composer->box(), m_composer->field()};
    route->onOutsidePress = [this] { closePicker(true); };
    m_route = route;
    overlay->installEventFilter(this);
    // The order matters: place() needs the built menu's height when it goes above the box, and
    // both are done before the push so that the menu first appears complete and in position.
    buildMenu();
    place();
    overlay->push(route);
}

void ComposerPicker::hideOverlay() {
    m_rows.clear();
    m_scrolls.clear();
    m_builtSignature.clear();
    if (KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(m_composer)) overlay->removeEventFilter(this);
    KeltoOverlayRoute* route = m_route;
    // Cleared before the route is dismissed, so anything that runs during the dismissal already
    // sees the picker without a menu, and a second hideOverlay does nothing.
    m_route = nullptr;
    m_menu = nullptr;
    if (!route) return;
    if (auto* overlay = qobject_cast<KeltoRouteOverlay*>(route->parent()))
        overlay->dismiss(route);
    else
        route->deleteLater();
}

// The one way to bring a shown menu up to date; without a menu it does nothing. It is cheap to
// call often, because the widgets are rebuilt only when the signature differs.
void ComposerPicker::updateMenu() {
    if (!m_route || !m_menu) return;
    if (menuSignature(placement()) != m_builtSignature) buildMenu();
    markActive();
    place();
}

// Everything that shapes the rows, joined into one string; whatever a builder starts to depend on
// has to be added here or the menu will go stale. The highlighted index and the position are left
// out on purpose: markActive and place() handle those without replacing the row under the pointer.
QString ComposerPicker::menuSignature(const Placement& placement) const {
    const ComposerInputs& in = m_composer->inputs();
    QStringList parts;
    parts << QString::number(int(m_mode)) << QString::number(m_skillPaneOpen) << QString::number(m_onlySkills)
          << QString::number(m_refreshing) << QString::number(canSelectSkills()) << skillRestriction()
          << QString::number(placement.wide) << QString::number(placement.maxHeight)
          << QString::number(placement.panelWidth) << QString::number(S::isEn());
    auto addSkills = [&](const QList<ComposerSkill>& skills) {
        for (const ComposerSkill& s : skills) parts << s.path << s.name << s.summary << s.command;
        parts << QStringLiteral("|");
    };
    addSkills(m_mode == Mode::search ? matchingSkills() : in.availableSkills);
    addSkills(in.selectedSkills);
    for (const MenuChoice& a : pickerActions())
        parts << a.value << a.label << a.subtitle.value_or(QString()) << QString::number(a.checked.value_or(false));
    // A separator that names and summaries are unlikely to hold keeps neighbouring parts apart, so
    // "ab" and "c" do not read the same as "a" and "bc".
    return parts.join(QChar(0x1F));
}

void ComposerPicker::buildMenu() {
    auto* menu = static_cast<PickerMenu*>(m_menu.data());
    if (!menu) return;
    const Placement placement = this->placement();
    m_builtSignature = menuSignature(placement);
    for (QWidget* old : menu->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A rebuild can start inside a row's own click or hover handler, so the old widgets are
        // deleted later rather than at once. They are hidden now, as they would otherwise show
        // beneath the new ones until then.
        old->hide();
        old->deleteLater();
    }
    m_rows.clear();
    m_scrolls.clear();
    QList<QWidget*> surfaces;
    if (m_mode == Mode::search) {
        surfaces << buildSearchMenu(placement);
    } else if (m_mode == Mode::add) {
        // Where there is no room side by side the pane replaces the add menu and gets a back row;
        // in a wide placement both are shown and the menu beside it serves as the way back.
        if (m_skillPaneOpen && !placement.wide) {
            surfaces << buildSkillPane(placement, true);
        } else {
            surfaces << buildAddMenu(placement);
            if (m_skillPaneOpen) surfaces << buildSkillPane(placement, false);
        }
    }
    menu->setSurfaces(surfaces);
}

ComposerPickerRow* ComposerPicker::skillRow(const ComposerSkill& skill, int index, bool search, bool wide) {
    const ComposerInputs& in = m_composer->inputs();
    const bool selected = std::any_of(in.selectedSkills.cbegin(), in.selectedSkills.cend(),
                                      [&](const ComposerSkill& s) { return s.path == skill.path; });
    // At the limit the unselected skills can no longer be tapped. Those already selected still
    // can, which just closes the picker, as pickSkill does not add them twice.
    const bool tappable =
        canSelectSkills() && (in.selectedSkills.size() < composerpicker::kMaxSelectedSkills || selected);
    ComposerPickerRow::Content content;
    content.icon = keltoSkillIcon(skill.command, skill.name);
    content.title = skill.name;
    if (!skill.summary.isEmpty()) content.detail = skill.summary;
    if (search && !skill.command.isEmpty()) content.alias = skill.command;
    content.checked = selected;
    content.inlineDetail = wide;
    content.rowHeight = 30;
    auto* row = new ComposerPickerRow(
        content, tappable ? std::function<void()>([this, skill] { pickSkill(skill); }) : std::function<void()>());
    row->setObjectName(QStringLiteral("composer-skill-row-") + skill.path);
    row->onEnter = [this, index] {
        // The index has to move first, because explainPickerSkill takes the skill to explain from
        // it.
        setIndex(index);
        explainPickerSkill(false);
    };
    row->onLeave = [this] { hideSkillHint(); };
    KeltoTooltip::Manual manual;
    manual.preferBelow = false;
    manual.verticalOffset = 8;
    manual.margin = 12;
    manual.bubble = makeComposerSkillHintBubble;
    // Attached for manual control: markActive alone shows and hides it, so the keyboard and the
    // mouse share one hint.
    KeltoTooltip::attachManual(
        row, skill.summary.isEmpty() ? skill.name : skill.name + QLatin1Char('\n') + skill.summary, manual);
    const QString path = skill.path;
    // The row keeps a test instead of a fixed state, so markActive can ask again after each change
    // of index. The path marks it as a skill row, the kind that has a hint.
    m_rows << RowEntry{row, [this, index] { return m_index == index; }, path};
    return row;
}

QWidget* ComposerPicker::buildSearchMenu(const Placement& placement) {
    const int width = int(std::floor(std::min<double>(kSearchMaxWidth, placement.panelWidth)));
    // With a maxHeight of 314 the column is capped at 300, and the surface with its padding
    // reaches 312, within the limit.
    auto* column = new PickerColumn(width - 2 * kSurfacePadding, int(std::max(1.0, placement.maxHeight - 14)));
    column->addHeader(new ComposerPickerLabel(m_onlySkills ? QStringLiteral("选择技能") : QStringLiteral("快捷选择"),
                                              QStringLiteral("按名称或用途搜索")));
    const QList<ComposerSkill> skills = matchingSkills();
    const QList<MenuChoice> actions = pickerActions();
    // Placed among the headers so that the reason the rows are disabled stays visible while they
    // scroll.
    if (!canSelectSkills() && !skills.isEmpty()) column->addHeader(new ComposerPickerNote(skillRestriction(), 6, 1.2));
    if (!skills.isEmpty()) {
        column->addBody(new ComposerPickerLabel(QStringLiteral("技能"), QString()));
        for (int i = 0; i < skills.size(); ++i) column->addBody(skillRow(skills.at(i), i, true, placement.wide));
    }
    if (!actions.isEmpty()) {
        column->addBody(new ComposerPickerLabel(QStringLiteral("功能"), QString()));
        for (int j = 0; j < actions.size(); ++j) {
            const MenuChoice& action = actions.at(j);
            ComposerPickerRow::Content content;
            content.icon = action.icon.value_or(IconGlyph::lucide(kActionGlyph));
            content.title = action.label;
            auto* row = new ComposerPickerRow(content, [this, value = action.value] { runPickerAction(value); });
            row->setObjectName(QStringLiteral("composer-action-row-") + action.value);
            row->onEnter = [this] { hideSkillHint(); };
            // Action rows go on counting after the skills, the same numbering rowCount and the
            // Enter handling use.
            const int index = int(skills.size()) + j;
            m_rows << RowEntry{row, [this, index] { return m_index == index; }, std::nullopt};
            column->addBody(row);
        }
    }
    if (skills.isEmpty() && actions.isEmpty())
        column->addBody(new ComposerPickerNote(
            composerpicker::emptyNote(m_refreshing, !m_composer->inputs().availableSkills.isEmpty()), 8, 1.5));
    column->addFooter(new ComposerPickerDivider);
    column->addFooter(new ComposerPickerLabel(QStringLiteral("↑↓ 选择     Enter 确认"), QStringLiteral("Esc 关闭")));
    m_scrolls << column->scroll();
    return surfaceFor(QStringLiteral("composer-slash-menu"), width, column);
}

QWidget* ComposerPicker::buildAddMenu(const Placement& placement) {
    const int width = int(std::floor(placement.addPaneWidth));
    auto* column = new PickerColumn(width - 2 * kSurfacePadding, int(std::max(1.0, placement.maxHeight - 14)));
    column->addHeader(new ComposerPickerLabel(QStringLiteral("添加"), QString()));
    const QList<MenuChoice> actions = pickerActions();
    for (int j = 0; j < actions.size(); ++j) {
        const MenuChoice& action = actions.at(j);
        if (action.dividerBefore) column->addBody(new ComposerPickerDivider);
        ComposerPickerRow::Content content;
        content.icon = action.icon.value_or(IconGlyph::lucide(kActionGlyph));
        content.title = action.label;
        content.detail = action.subtitle;
        content.checked = action.checked.value_or(false);
        content.twoLines = action.value == QLatin1String("goal");
        content.inlineDetail = action.value == QLatin1String("workspace");
        auto* row = new ComposerPickerRow(content, [this, value = action.value] { runPickerAction(value); });
        row->setObjectName(QStringLiteral("composer-action-row-") + action.value);
        row->onEnter = [this] { hideSkillHint(); };
        // The open pane counts its own rows from 0 as well, so without the first test action 2
        // would light up together with skill 2.
        m_rows << RowEntry{row, [this, j] { return !m_skillPaneOpen && m_index == j; }, std::nullopt};
        column->addBody(row);
    }
    const int actionCount = int(actions.size());
    column->addBody(new ComposerPickerDivider);
    ComposerPickerRow::Content skills;
    skills.icon = IconGlyph::lucide(kSkillsGlyph);
    skills.title = QStringLiteral("使用技能");
    skills.arrow = true;
    auto* skillsRow = new ComposerPickerRow(skills, [this] { openPane(false); });
    skillsRow->setObjectName(QStringLiteral("composer-use-skills-row"));
    const bool wide = placement.wide;
    skillsRow->onEnter = [this, wide] {
        // Hovering opens the pane only when it fits beside the menu. In a narrow placement it
        // would replace the menu under the pointer, so there it takes a click.
        if (wide && !m_skillPaneOpen)
            openPane(false);
        else
            hideSkillHint();
    };
    // Stays lit for as long as the pane is open, to show where the pane belongs, while the index
    // itself points into the pane.
    m_rows << RowEntry{skillsRow, [this, actionCount] { return m_skillPaneOpen || m_index == actionCount; },
                       std::nullopt};
    column->addBody(skillsRow);
    column->addBody(new ComposerPickerDivider);
    ComposerPickerRow::Content search;
    search.icon = IconGlyph::lucide(kSearchGlyph);
    search.title = QStringLiteral("快捷选择");
    search.alias = QString();
    auto* searchRow = new ComposerPickerRow(search, [this] { openSkillSearch(false); });
    searchRow->setObjectName(QStringLiteral("composer-quick-search-row"));
    searchRow->onEnter = [this] { hideSkillHint(); };
    m_rows << RowEntry{searchRow, [this, actionCount] { return !m_skillPaneOpen && m_index == actionCount + 1; },
                       std::nullopt};
    column->addBody(searchRow);
    m_scrolls << column->scroll();
    return surfaceFor(QStringLiteral("composer-add-menu"), width, column);
}

QWidget* ComposerPicker::buildSkillPane(const Placement& placement, bool back) {
    const int width = int(std::floor(placement.skillsPaneWidth));
    auto* column = new PickerColumn(width - 2 * kSurfacePadding, int(std::max(1.0, placement.maxHeight - 14)));
    if (back) {
        ComposerPickerRow::Content content;
        content.icon = IconGlyph::lucide(kBackGlyph);
        content.title = QStringLiteral("返回");
        auto* row = new ComposerPickerRow(content, [this] {
            m_skillPaneOpen = false;
            m_index = 0;
            updateMenu();
        });
        row->setObjectName(QStringLiteral("composer-skills-back-row"));
        row->onEnter = [this] { hideSkillHint(); };
        column->addHeader(row);
    }
    column->addHeader(new ComposerPickerLabel(pick("选择技能", "Choose a skill"), QString()));
    if (!canSelectSkills()) column->addHeader(new ComposerPickerNote(skillRestriction(), 6, 1.2));
    const QList<ComposerSkill> skills = m_composer->inputs().availableSkills;
    for (int i = 0; i < skills.size(); ++i) column->addBody(skillRow(skills.at(i), i, false, placement.wide));
    if (skills.isEmpty())
        column->addBody(new ComposerPickerNote(composerpicker::emptyNote(m_refreshing, false), 8, 1.5));
    column->addFooter(new ComposerPickerDivider);
    ComposerPickerRow::Content all;
    all.icon = IconGlyph::lucide(kSearchGlyph);
    all.title = pick("查看全部技能…", "Search all skills…");
    auto* allRow = new ComposerPickerRow(all, [this] { openSkillSearch(true); });
    allRow->setObjectName(QStringLiteral("composer-all-skills-row"));
    allRow->onEnter = [this] { hideSkillHint(); };
    const int count = int(skills.size());
    // The row after the last skill, at index 5 for 5 skills. It is a footer, so it stays in reach
    // however long the list is.
    m_rows << RowEntry{allRow, [this, count] { return m_index == count; }, std::nullopt};
    column->addFooter(allRow);
    m_scrolls << column->scroll();
    return surfaceFor(QStringLiteral("composer-skills-menu"), width, column);
}

// Sets the highlight and the hint of each row from the index and m_skillHint, without rebuilding
// anything. Callers change that state first and then call this.
void ComposerPicker::markActive() {
    for (const RowEntry& entry : m_rows) {
        if (!entry.row) continue;
        const bool active = entry.active();
        entry.row->setActive(active);
        if (!entry.skillPath) continue;
        auto* tip = entry.row->findChild<KeltoTooltip*>(QString(), Qt::FindDirectChildrenOnly);
        if (!tip) continue;
        // The row must be highlighted and be the one the hint was asked for. The tooltip is
        // touched only when its state differs, so repeated calls do not show it again.
        const bool show = active && m_skillHint == entry.skillPath;
        if (show && !tip->isShowing())
            tip->showNow();
        else if (!show && tip->isShowing())
            tip->hide();
    }
}

void ComposerPicker::scrollActiveIntoView() {
    ComposerPickerRow* row = activeRow();
    if (!row) return;
    for (const QPointer<QScrollArea>& scroll : m_scrolls) {
        if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(row)) scroll->ensureWidgetVisible(row, 0, 0);
    }
}

void ComposerPicker::place() {
    if (!m_menu) return;
    const Placement p = placement();
    // Above the box the edge is where the menu's bottom goes, so an edge of 500 and a height of
    // 312 put the top at 188. Below the box the edge is the top itself. The height must be final
    // by now, which is why updateMenu places last.
    const int top = p.above ? int(std::round(p.edge)) - m_menu->height() : int(std::round(p.edge));
    m_menu->move(int(std::round(p.left)), top);
}

}  // namespace kelto
