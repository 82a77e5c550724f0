/*
 * Builds, fills and paints the sidebar list's rows: conversations, project headers and plain text
 * rows. make picks the class from the row's kind, update hands it the row through setRow, and keep
 * tells whether a widget is in the middle of something. setRow copies what it needs from the
 * host's inputs, so a widget can be reused for another row; clicks and menu picks go back out
 * through callbacks in those inputs, read at the moment of the event. Child positions and painted
 * areas use separate but matching offsets, so a change to one has to be carried to the other.
 */
#include "app/workbench/views/sidebar_row_widgets.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_radii.h"
#include "app/ui/motion_curves.h"
#include "app/ui/sidebar_rename_field.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_context_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_glyph_box.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/workbench_glyphs.h"
#include "app/workbench/workbench_texts.h"

namespace kelto {

namespace {

using wbtext::pick;

constexpr int kSide = 8;  // the rows' inset from the list's edges
constexpr int kRowHeight = 32;

// Fast at first, slow at the end: 0.5 gives 1 - 0.125 = 0.875. Expects t from 0 to 1.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

// The last path segment after trimming blanks and trailing slashes: "/work/app/" gives "app". A
// lone "/" is returned as it is, because the loop keeps one character and nothing follows the
// slash. No root gives an empty string.
QString folderNameOf(const std::optional<QString>& root) {
    if (!root) return {};
    QString path = root->trimmed();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 && slash + 1 < path.size() ? path.mid(slash + 1) : path;
}

// The choices start empty, so callers have to set them. The name serves both as tooltip and as
// accessible name.
KeltoMenuButton* glyphMenuButton(const IconGlyph& glyph, const QString& name,
                                 std::function<void(const QString&)> onSelected, QWidget* parent) {
    auto* face = new KeltoGlyphBox(glyph, 14, 22, [] { return KeltoColors::inkMuted(); });
    auto* button = new KeltoMenuButton(face, {}, std::move(onSelected), parent);
    button->setAccessibleName(name);
    KeltoTooltip::attach(button, name);
    return button;
}

}  // namespace

// ---- conversation rows ----

SidebarProjectRow::SidebarProjectRow(const SidebarRowHost* host, QWidget* parent)
    : QAbstractButton(parent), m_host(host) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A leaving row ignores clicks. The id is read at click time, so a reused widget reports
        // the conversation it shows now.
        if (m_exit || !m_host->in->onSelectProject) return;
        m_host->in->onSelectProject(m_project.id, AppSection::chat);
    });
}

SidebarProjectRow::~SidebarProjectRow() = default;

void SidebarProjectRow::setRow(const SidebarRow& row) {
    const ProjectSidebarInputs& in = *m_host->in;
    const ProjectItem next = in.projects.value(row.index);
    // Compared before m_project is overwritten below. Without the reset, a hovered or leaving
    // state would carry over to the next conversation; the cleared trailing key also keeps its
    // first state from fading in.
    if (next.id != m_project.id) {
        // A kept widget taking another conversation starts afresh.
        m_hover = false;
        setDown(false);
        if (m_more) m_more->deleteLater();
        m_more.clear();
        m_exit.reset();
        m_exitTicks.cancel();
        m_fadeTicks.cancel();
        m_trailingKey.clear();
        m_trailingChangedAt = -1;
    }
    m_row = row;
    m_project = next;
    m_timeLabel = in.timeLabelFor ? in.timeLabelFor(m_project) : m_project.timeLabel;
    m_running = in.runningIds.contains(m_project.id);
    m_finished = !m_running && in.finishedIds.contains(m_project.id);
    setAccessibleName(m_project.title);
    setCheckable(true);
    setChecked(row.selected);
    // Names the trailing area's state. The idle key contains the label, so a new time counts as a
    // change too, for instance from "idle-1m" to "idle-2m".
    const QString trailing = m_running    ? QStringLiteral("running")
                             : m_finished ? QStringLiteral("finished")
                                          : QStringLiteral("idle-") + m_timeLabel;
    // An empty key means a fresh or just reset widget, which shows its state at once. Otherwise
    // the classic look fades the new state in, and the ticks stop themselves after
    // kTrailingFadeMs.
    if (!m_trailingKey.isEmpty() && trailing != m_trailingKey && m_host->classic() &&
        !desktopappearance::reduceMotion()) {
        m_trailingChangedAt = Clock::current().monotonicMicros();
        m_fadeTicks = Clock::current().frameTicks(
            [this](qint64 now) {
                update();
                if (now - m_trailingChangedAt >= qint64{kTrailingFadeMs} * 1000) m_fadeTicks.cancel();
            },
            this);
    }
    m_trailingKey = trailing;
    const auto exit = in.exitKinds.constFind(m_project.id);
    // Once m_exit is set, later calls with the same inputs don't restart the animation.
    if (exit != in.exitKinds.cend() && !m_exit) {
        m_exit = *exit;
        startExit();
    }
    if (m_more) m_more->setChoices(choices());
    syncRename();
    placeChildren();
    update();
}

QList<MenuChoice> SidebarProjectRow::choices() const {
    return sidebarrows::conversationActionChoices(m_project.groupId, m_host->in->groups, m_project.pinned);
}

// The menu callback captures the host and the id, not this, so a pick still reaches the right
// conversation if the row is gone or reused. The action callbacks are looked up when the pick
// arrives.
void SidebarProjectRow::showMenuAt(QPoint globalPos) {
    if (m_exit) return;
    const QString id = m_project.id;
    const SidebarRowHost* host = m_host;
    showKeltoContextMenu(choices(), this, globalPos, [host, id](const QString& value) {
        const ProjectSidebarInputs& in = *host->in;
        sidebarrows::handleProjectMenu(value, id,
                                       {in.onMoveProject, in.onTogglePin, in.onRename, in.onArchive, in.onDelete});
    });
}

void SidebarProjectRow::contextMenuEvent(QContextMenuEvent* event) {
    showMenuAt(event->globalPos());
    event->accept();
}

// Brings the inline editor in line with the inputs: creates it when this row's id is being
// renamed, deletes it otherwise, and copies the field's value into it. Commit and cancel only call
// the host; the editor goes once a later call finds that renamingId no longer matches.
void SidebarProjectRow::syncRename() {
    const ProjectSidebarInputs& in = *m_host->in;
    const bool renaming = in.renamingId && *in.renamingId == m_project.id && in.renameField && !m_exit;
    if (!renaming) {
        if (m_edit) {
            delete m_edit;
            delete m_editClose;
            m_edit = nullptr;
            m_editClose = nullptr;
        }
        return;
    }
    SidebarRenameField* field = in.renameField;
    if (!m_edit) {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(QStringLiteral("project-rename-") + m_project.id);
        m_edit->setFrame(false);
        m_edit->setFont(wbpaint::font(13));
        m_edit->setAccessibleName(pick("重命名", "Rename"));
        m_editClose = new SidebarGlyphButton(wbglyph::kClose, pick("取消", "Cancel"), 22, 13, this);
        m_editClose->setObjectName(QStringLiteral("project-rename-cancel-") + m_project.id);
        connect(m_editClose, &QAbstractButton::clicked, this, [this] {
            if (m_host->in->onCancelRename) m_host->in->onCancelRename();
        });
        connect(m_edit, &QLineEdit::returnPressed, this, [this] {
            if (m_host->in->onCommitRename) m_host->in->onCommitRename();
        });
        // Typing goes the other way, into the shared field, with the cursor as a collapsed
        // selection. textEdited fires for user edits, not for setText.
        connect(m_edit, &QLineEdit::textEdited, this, [this] {
            SidebarRenameField* f = m_host->in->renameField;
            if (!f || m_syncing) return;
            const int pos = m_edit->cursorPosition();
            f->setValue(ComposerTextValue::collapsedAt(m_edit->text(), pos));
        });
        // m_edit is the context object, so both connections end with the editor and the field,
        // which isn't owned here, can't call into a deleted one.
        connect(field, &SidebarRenameField::changed, m_edit, [this] { syncRename(); });
        connect(field, &SidebarRenameField::focusRequested, m_edit, [this] { m_edit->setFocus(Qt::OtherFocusReason); });
        m_edit->show();
        m_editClose->show();
        placeChildren();
        m_edit->setFocus(Qt::OtherFocusReason);
    }
    // The field's value into the line edit.
    const ComposerTextValue& v = field->value();
    m_syncing = true;
    // setText moves the cursor to the end and clears the undo history, so equal text is left
    // alone.
    if (m_edit->text() != v.text) m_edit->setText(v.text);
    if (v.hasValidSelection()) {
        // Offsets are clamped to the text. The length may be negative, which keeps the direction:
        // base 5 and extent 2 give -3, selecting 2 to 5 with the cursor at 2.
        const int base = std::clamp(v.selectionBase, 0, int(v.text.size()));
        const int extent = std::clamp(v.selectionExtent, 0, int(v.text.size()));
        if (base == extent)
            m_edit->setCursorPosition(base);
        else
            m_edit->setSelection(base, extent - base);
    }
    m_syncing = false;
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, KeltoColors::ink());
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
}

void SidebarProjectRow::startExit() {
    m_more.clear();
    if (desktopappearance::reduceMotion()) {
        // Backdated by the full length, so the next paint is already at t = 1.
        m_exitStart = Clock::current().monotonicMicros() - qint64{kExitMs} * 1000;
        update();
        return;
    }
    // -1 means not started: paintEvent draws t = 0 until the first tick supplies the start time,
    // so a delay before that frame doesn't eat into the animation.
    m_exitStart = -1;
    m_exitTicks = Clock::current().frameTicks(
        [this](qint64 now) {
            if (m_exitStart < 0) m_exitStart = now;
            update();
            if (now - m_exitStart >= qint64{kExitMs} * 1000) m_exitTicks.cancel();
        },
        this);
}

// A band 32 high, centred vertically and inset 8 at each side: a 300 by 40 widget gives x 8, y 4,
// width 284.
QRectF SidebarProjectRow::rowRect() const {
    return QRectF(kSide, (height() - kRowHeight) / 2.0, width() - 2 * kSide, kRowHeight);
}

void SidebarProjectRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void SidebarProjectRow::placeChildren() {
    const QRectF r = rowRect();
    if (m_edit) {
        m_edit->setGeometry(int(r.left() + 8), int(r.top() + 5), int(r.width() - 44), int(r.height() - 10));
        m_editClose->move(int(r.right() - 27), int(r.top() + 5));
    }
    if (m_more) m_more->setGeometry(int(r.right() - 28), int(r.top() + 5), 22, 22);
}

SidebarProjectRow::Dot SidebarProjectRow::runningDot(int i, qint64 micros, bool selected) {
    const double t = double(micros / 1000 % kRunCycleMs) / kRunCycleMs;
    const double phase = std::fmod(t + 0.18 * i, 1.0);
    const double v = easeOutCubic(std::max(0.0, std::sin(2 * std::numbers::pi * phase)));
    return Dot{0.28 + v * (selected ? 0.56 : 0.62), 0.72 + 0.22 * v, -1.5 * v};
}

void SidebarProjectRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool classic = m_host->classic();
    QRectF r = rowRect();
    double fade = 1;
    if (m_exit) {
        const double t =
            m_exitStart < 0
                ? 0
                : std::clamp(double(Clock::current().monotonicMicros() - m_exitStart) / (kExitMs * 1000.0), 0.0, 1.0);
        // Halfway, e is 0.875: in a 240 px wide widget the row has moved 88.2 px, left for archive
        // and right otherwise, and its opacity is down to 0.125.
        const double e = easeOutCubic(t);
        const double dx = (*m_exit == SidebarProjectExitKind::archive ? -1 : 1) * 0.42 * width() * e;
        fade = 1 - e;
        const IconGlyph glyph = *m_exit == SidebarProjectExitKind::archive ? wbglyph::kArchive : wbglyph::kTrash;
        const QRectF glyphBox = *m_exit == SidebarProjectExitKind::archive
                                    ? QRectF(r.right() - 32 - 0 * dx, r.top(), 28, r.height())
                                    : QRectF(r.left() + 4, r.top(), 28, r.height());
        // The glyph stays put on the side the row moves away from and is fully opaque once e
        // reaches 0.5, before the row is gone.
        p.setOpacity(std::min(1.0, e * 2));
        wbpaint::drawGlyph(
            p, glyphBox, glyph, 15,
            *m_exit == SidebarProjectExitKind::archive ? KeltoColors::inkMuted() : KeltoColors::danger());
        r.translate(dx, 0);
    }
    p.setOpacity(fade);
    const double radius = classic ? KeltoRadii::appWindowContentRadius() : 6;
    if (isChecked())
        wbpaint::fillRounded(p, r, radius, KeltoColors::rowSelected());
    else if (m_hover || isDown())
        wbpaint::fillRounded(p, r, radius, wbpaint::alpha(KeltoColors::ink(), 0.04));
    // The line edit shows the title itself, so nothing further is painted under it.
    if (m_edit) {
        wbpaint::fillRounded(p, r.adjusted(2, 2, -2, -2), radius, KeltoColors::paperSoft(),
                             wbpaint::alpha(KeltoColors::inkFaint(), 0.35));
        return;
    }
    double x = r.left() + 10;
    if (m_project.pinned && !classic) {
        wbpaint::drawGlyph(p, QRectF(x - 2, r.top(), 16, r.height()), wbglyph::kPin, 12, KeltoColors::inkDim());
        x += 18;
    }
    // The trailing area, right to left.
    double right = r.right() - 10;
    double trailingOpacity = 1;
    if (classic && m_trailingChangedAt >= 0) {
        trailingOpacity = std::clamp(
            double(Clock::current().monotonicMicros() - m_trailingChangedAt) / (kTrailingFadeMs * 1000.0), 0.0, 1.0);
    }
    p.setOpacity(fade * trailingOpacity);
    if (m_running) {
        const qint64 now = Clock::current().monotonicMicros();
        for (int i = 2; i >= 0; --i) {
            const Dot d = runningDot(i, now, isChecked());
            const double size = 4 * d.scale;
            const QPointF c(right - 2 - (2 - i) * 7, r.center().y() + d.dy);
            p.setPen(Qt::NoPen);
            p.setBrush(wbpaint::alpha(KeltoColors::ink(), d.opacity));
            p.drawEllipse(c, size / 2, size / 2);
        }
        right -= 22;
    } else if (m_finished) {
        p.setPen(Qt::NoPen);
        p.setBrush(KeltoColors::skyDeep());
        p.drawEllipse(QPointF(right - 3, r.center().y()), 2.5, 2.5);
        right -= 12;
    } else {
        // Makes way for the menu button, which starts 28 px before the row's edge; the time label
        // then ends 10 px left of it.
        if (m_more && m_more->isVisible()) right -= 28;
        if (!m_timeLabel.isEmpty()) {
            const QFont f = wbpaint::font(12);
            const double w = std::min(wbpaint::textWidth(m_timeLabel, f) + 1, r.width() * 0.4);
            wbpaint::drawLine(p, QRectF(right - w, r.top(), w, r.height()), m_timeLabel, f, KeltoColors::inkDim(),
                              Qt::AlignRight | Qt::AlignVCenter);
            right -= w + 8;
        }
    }
    // Back to the row's own opacity; the title takes no part in the trailing fade.
    p.setOpacity(fade);
    const bool strong = classic && isChecked();
    const QColor ink = classic && !isChecked() ? KeltoColors::inkMuted() : KeltoColors::ink();
    m_shownTitle = wbpaint::drawLine(p, QRectF(x, r.top(), std::max(0.0, right - x), r.height()), m_project.title,
                                     wbpaint::font(13, strong ? 600 : 400), ink);
}

void SidebarProjectRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    // The menu button is for idle rows in the non-classic look and is created at the first hover,
    // so rows the pointer doesn't visit go without one.
    if (!m_host->classic() && !m_exit && !m_running && !m_finished && !m_edit) {
        if (!m_more) {
            // The pick may arrive after the row left the window; the host outlives the rows.
            const QString id = m_project.id;
            const SidebarRowHost* host = m_host;
            m_more = glyphMenuButton(
                wbglyph::kEllipsis, pick("更多", "More"),
                [host, id](const QString& value) {
                    const ProjectSidebarInputs& in = *host->in;
                    sidebarrows::handleProjectMenu(
                        value, id, {in.onMoveProject, in.onTogglePin, in.onRename, in.onArchive, in.onDelete});
                },
                this);
            m_more->setChoices(choices());
            m_more->setObjectName(QStringLiteral("project-menu-") + id);
            m_more->menuWidth = 240;
        }
        placeChildren();
        m_more->show();
    }
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarProjectRow::leaveEvent(QEvent* event) {
    m_hover = false;
    // An open menu keeps its button, even with the pointer elsewhere.
    if (m_more && !m_more->openRoute()) m_more->hide();
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- project headers ----

ProjectGroupHeader::ProjectGroupHeader(const SidebarRowHost* host, QWidget* parent)
    : QAbstractButton(parent), m_host(host), m_fade(new KeltoAnimationController(kFadeMs, 0, this)) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_newChat = new SidebarGlyphButton(wbglyph::kChatPlus, QStringLiteral("在此项目新建对话"), 22, 14, this);
    // The callback reads m_group at pick time, so it needs the header alive; the pointer turns
    // null with its deletion and the pick is dropped. Conversation rows copy the id instead.
    QPointer<ProjectGroupHeader> self(this);
    m_menu = glyphMenuButton(
        wbglyph::kEllipsis, QStringLiteral("项目操作"),
        [host, self](const QString& value) {
            if (!self) return;
            const ProjectSidebarInputs& in = *host->in;
            sidebarrows::handleGroupMenu(value, self->m_group.id,
                                         {in.onNewChatInProject, in.onEditProject, in.onDeleteProject});
        },
        this);
    m_menu->menuWidth = host->classic() ? 220 : 248;
    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        if (m_host->in->onNewChatInProject) m_host->in->onNewChatInProject(m_group.id);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_host->in->onToggleProject) m_host->in->onToggleProject(m_group.id);
    });
    connect(m_fade, &KeltoAnimationController::valueChanged, this, [this] { applyFade(); });
    // Sets the resting opacities, since valueChanged hasn't fired yet.
    applyFade();
}

void ProjectGroupHeader::setRow(const SidebarRow& row) {
    // Compared before m_group changes: another group starts with its hover fade at 0, while a
    // refresh of the same group keeps it.
    if (m_group.id != m_host->in->groups.value(row.index).id) m_fade->setValue(0);
    m_row = row;
    m_group = m_host->in->groups.value(row.index);
    m_newChat->setObjectName(QStringLiteral("group-new-chat-") + m_group.id);
    m_menu->setObjectName(QStringLiteral("group-menu-") + m_group.id);
    m_menu->setChoices(sidebarrows::projectGroupChoices(m_group, folderNameOf(m_group.workspaceRoot)));
    setAccessibleName(m_group.title);
    KeltoTooltip::attach(this, tooltipText());
    update();
}

QString ProjectGroupHeader::tooltipText() const {
    if (m_group.workspaceRoot && !m_group.workspaceRoot->trimmed().isEmpty())
        return m_group.title + QLatin1Char('\n') + *m_group.workspaceRoot;
    return m_group.title;
}

double ProjectGroupHeader::hoverValue() const { return m_fade->value(); }

// Classic buttons go from invisible to full; otherwise they stay visible at rest, at 0.72 for new
// chat and 0.48 for the menu. The repaint is for the classic count, which fades the opposite way.
void ProjectGroupHeader::applyFade() {
    const double v = m_fade->value();
    const bool classic = m_host->classic();
    m_newChat->setOpacity(classic ? v : 0.72 + 0.28 * v);
    KeltoMotionEffect::on(m_menu)->setOpacity(classic ? v : 0.48 + 0.52 * v);
    update();
}

void ProjectGroupHeader::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // From the right: 8 inset, 4 margin, the 22 px menu button, a 4 px gap and the new-chat
    // button. At a width of 280 they start at 246 and 220.
    const int y = (height() - 22) / 2;
    m_menu->setGeometry(width() - kSide - 4 - 22, y, 22, 22);
    m_newChat->move(width() - kSide - 4 - 22 - 26, y);
}

void ProjectGroupHeader::enterEvent(QEnterEvent* event) {
    if (desktopappearance::reduceMotion())
        m_fade->setValue(1);
    else
        m_fade->forward();
    QAbstractButton::enterEvent(event);
}

void ProjectGroupHeader::leaveEvent(QEvent* event) {
    // While the menu is open the fade holds, so in the classic look its button doesn't vanish.
    if (!m_menu->openRoute()) {
        if (desktopappearance::reduceMotion())
            m_fade->setValue(0);
        else
            m_fade->reverse();
    }
    QAbstractButton::leaveEvent(event);
}

void ProjectGroupHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(kSide, (height() - kRowHeight) / 2.0, width() - 2 * kSide, kRowHeight);
    if (underMouse() || isDown()) wbpaint::fillRounded(p, r, 6, wbpaint::alpha(KeltoColors::ink(), 0.035));
    wbpaint::drawGlyph(p, QRectF(r.left() + 4, r.top(), 16, r.height()),
                       m_row.expanded ? wbglyph::kChevronDown : wbglyph::kChevronRight, 13, KeltoColors::inkDim());
    // The title stops 8 px short of the new-chat button, whether or not the buttons are visible.
    double right = r.right() - 60;
    if (m_host->classic()) {
        const double v = m_fade->value();
        // The count shares its place with the buttons and gives way as they appear: at v = 0.25 it
        // is drawn at 0.75.
        if (v < 1) {
            p.setOpacity(1 - v);
            const QFont f = wbpaint::font(12);
            const QString count = QString::number(m_row.count);
            wbpaint::drawLine(p, QRectF(r.right() - 44, r.top(), 36, r.height()), count, f, KeltoColors::inkDim(),
                              Qt::AlignRight | Qt::AlignVCenter);
            p.setOpacity(1);
        }
    }
    wbpaint::drawLine(p, QRectF(r.left() + 24, r.top(), std::max(0.0, right - r.left() - 24), r.height()),
                      m_group.title, wbpaint::font(13, 500), KeltoColors::ink());
}

// ---- labels, toggles and quiet rows ----

SidebarTextRow::SidebarTextRow(const SidebarRowHost* host, QWidget* parent) : QAbstractButton(parent), m_host(host) {
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
}

void SidebarTextRow::setRow(const SidebarRow& row) {
    m_row = row;
    // A show-more row can be clicked, and so can an empty group unless a search is on. Other kinds
    // are disabled, which keeps clicked from firing, and leave the tab order.
    const bool tappable =
        row.kind == SidebarRowKind::showMore || (row.kind == SidebarRowKind::emptyGroup && !row.searching);
    setEnabled(tappable);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(row.text);
    setText(row.text);
    if (m_slot) m_slot->setVisible(row.key == QLatin1String("sidebar-label-projects"));
    if (row.key == QLatin1String("sidebar-label-projects") && !m_slot) {
        m_slot = new SidebarGlyphButton(wbglyph::kPlus, S::newProject(), 22, 14, this);
        m_slot->setObjectName(QStringLiteral("sidebar-new-project"));
        connect(m_slot, &QAbstractButton::clicked, this, [this] {
            if (m_host->in->onAddProject) m_host->in->onAddProject();
        });
        m_slot->show();
    }
    update();
}

// listKey names the list to toggle in a show-more row, but is passed as the project id in an empty
// group.
void SidebarTextRow::activate() {
    if (m_row.kind == SidebarRowKind::showMore) {
        if (m_host->toggleList) m_host->toggleList(m_row.listKey);
    } else if (m_row.kind == SidebarRowKind::emptyGroup) {
        if (m_host->in->onNewChatInProject) m_host->in->onNewChatInProject(m_row.listKey);
    }
}

void SidebarTextRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    if (m_slot) m_slot->move(width() - kSide - 4 - 22, (height() - 22) / 2);
}

void SidebarTextRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarTextRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarTextRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(kSide, 0, width() - 2 * kSide, height());
    switch (m_row.kind) {
        case SidebarRowKind::sectionLabel:
            // The 30 px on the right keep the text clear of the 22 px button, which starts 26 px
            // before the row's edge.
            wbpaint::drawLine(p, r.adjusted(10, 6, -30, 0), m_row.text, wbpaint::font(12, 500), KeltoColors::inkDim());
            break;
        case SidebarRowKind::noMatch:
            wbpaint::drawLine(p, r, m_row.text, wbpaint::font(12), KeltoColors::inkDim(), Qt::AlignCenter);
            break;
        case SidebarRowKind::showMore: {
            if (m_hover) wbpaint::fillRounded(p, r.adjusted(0, 2, 0, -2), 6, wbpaint::alpha(KeltoColors::ink(), 0.04));
            wbpaint::drawGlyph(p, QRectF(r.left() + 6, 0, 16, height()),
                               m_row.expanded ? wbglyph::kChevronUp : wbglyph::kChevronDown, 12, KeltoColors::inkDim());
            wbpaint::drawLine(p, r.adjusted(26, 0, -8, 0), m_row.text, wbpaint::font(12), KeltoColors::inkDim());
            break;
        }
        case SidebarRowKind::emptyGroup: {
            const bool classic = m_host->classic();
            // An empty group is disabled during a search, so no hover fill suggests a click.
            if (m_hover && isEnabled())
                wbpaint::fillRounded(p, r.adjusted(0, 2, 0, -2), 6, wbpaint::alpha(KeltoColors::ink(), 0.04));
            double x = r.left() + 24;
            if (!m_row.searching && !classic) {
                wbpaint::drawGlyph(p, QRectF(x - 2, 0, 16, height()), wbglyph::kPlus, 12, KeltoColors::inkDim());
                x += 18;
            }
            const QColor color = classic && !m_row.searching ? KeltoColors::skyDeep() : KeltoColors::inkDim();
            wbpaint::drawLine(p, QRectF(x, 0, r.right() - x - 8, height()), m_row.text, wbpaint::font(12), color);
            break;
        }
        default: break;
    }
}

namespace sidebarwidgets {

// The new widget has no row yet, so update has to follow before it can show anything. Kinds
// without a class of their own go to SidebarTextRow.
QWidget* make(const SidebarRow& row, const SidebarRowHost* host, QWidget* parent) {
    switch (row.kind) {
        case SidebarRowKind::project: return new SidebarProjectRow(host, parent);
        case SidebarRowKind::groupHeader: return new ProjectGroupHeader(host, parent);
        default: return new SidebarTextRow(host, parent);
    }
}

// Chosen by the widget's class, not by row.kind, so the caller has to pass a row of the kind the
// widget was made for.
void update(QWidget* widget, const SidebarRow& row) {
    if (auto* p = qobject_cast<SidebarProjectRow*>(widget))
        p->setRow(row);
    else if (auto* g = qobject_cast<ProjectGroupHeader*>(widget))
        g->setRow(row);
    else if (auto* t = qobject_cast<SidebarTextRow*>(widget))
        t->setRow(row);
}

// True while removing or reusing the widget would cut something off: an open menu, a rename in
// progress or a leaving row. Text rows give false. The more button is checked for null because it
// isn't made until a hover.
bool keep(QWidget* widget) {
    if (auto* g = qobject_cast<ProjectGroupHeader*>(widget)) return g->menuButton()->openRoute() != nullptr;
    auto* p = qobject_cast<SidebarProjectRow*>(widget);
    return p && (p->isRenaming() || p->isLeaving() || (p->moreButton() && p->moreButton()->openRoute()));
}

}  // namespace sidebarwidgets

}  // namespace kelto
