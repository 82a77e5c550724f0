/*
 * Turns an execution entry into a clickable row with optional lines and a body beneath it. The
 * constructor builds the lasting widgets and ends in refresh(), which derives m_view from the
 * entry and options and pushes it into them; a setEntry() call that changes something takes the
 * same path. Parts that depend on the kind of content, such as the subject and the trailing clock
 * or duration, are swapped when that kind changes. The body exists only while m_expanded is true,
 * and every refresh builds it anew.
 */
#include "app/conversation/views/execution_entry_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "app/conversation/conversation_openers.h"
#include "app/conversation/execution_labels.h"
#include "app/conversation/views/execution_evidence_view.h"
#include "app/conversation/views/execution_picture.h"
#include "app/conversation/views/execution_process_style.h"
#include "app/conversation/views/process_chevron.h"
#include "app/conversation/views/running_elapsed_label.h"
#include "app/conversation/views/selectable_process_text.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_tooltip.h"

namespace kelto {

using namespace executionstyle;
using Tone = ExecutionEntryPresentation::Tone;

namespace {

constexpr int kRowHeight = 24;
constexpr int kSubjectMax = 200;
constexpr int kTitleTooltipMs = 600;

// A spacer made as a widget rather than as layout spacing, so that refresh() can hide it together
// with the icon or chevron it sets apart. A hidden widget takes no room in its layout. Mouse
// events pass through to the row.
QWidget* gap(int width, QWidget* parent) {
    auto* spacer = new QWidget(parent);
    spacer->setFixedSize(width, 1);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spacer;
}

QFont subjectFont(bool monospace) { return monospace ? codeFont() : KeltoFonts::text(12, 400); }

}  // namespace

// The base hint comes from the row's layout, so content taller than 24 px makes the row grow,
// while lower content still gets 24.
QSize ExecutionEntryRow::sizeHint() const {
    const QSize hint = QAbstractButton::sizeHint();
    return {hint.width(), std::max(kRowHeight, hint.height())};
}

// The zero width lets a narrow parent squeeze the row below the natural width of its texts, which
// then have to elide. The height is not given up.
QSize ExecutionEntryRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

ExecutionEntryView::ExecutionEntryView(const ExecutionEntry& entry, ExecutionEntryViewOptions options, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_options(options) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 2, 0, 6);
    m_column->setSpacing(0);

    m_row = new ExecutionEntryRow(this);
    m_row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row->setObjectName(QStringLiteral("execution-entry-row"));
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // Icon, title and chevron share this function instead of a fixed colour, so they follow the
    // tone of the current m_view without being rebuilt.
    const auto color = [this] { return textColor(); };
    m_icon = icon(executionEntryIcon(entry), 13, color, m_row);
    m_rowLayout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_iconGap = gap(7, m_row);
    m_rowLayout->addWidget(m_iconGap);
    m_title = new KeltoElidedText(QString(), textFont(), kTextLine / kText.pixelSize, color, m_row);
    // The stretch of 1 gives the title the spare width, which pushes subject, clock and chevron to
    // the right edge.
    m_rowLayout->addWidget(m_title, 1, Qt::AlignVCenter);
    // A placeholder that holds the layout position: the first refresh() replaces it with a subject
    // in the right font.
    m_subject = new KeltoElidedText(
        QString(), subjectFont(false), 1.5, [] { return KeltoColors::inkDim(); }, m_row);
    m_subject->setMaximumWidth(kSubjectMax);
    m_rowLayout->addWidget(m_subject, 0, Qt::AlignVCenter);
    m_trailingSlot = new QWidget(m_row);
    auto* slot = new QHBoxLayout(m_trailingSlot);
    slot->setContentsMargins(8, 0, 0, 0);
    slot->setSpacing(0);
    m_rowLayout->addWidget(m_trailingSlot, 0, Qt::AlignVCenter);
    m_chevronGap = gap(4, m_row);
    m_rowLayout->addWidget(m_chevronGap);
    m_chevron = new ProcessChevron(false, color, m_row);
    m_rowLayout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_column->addWidget(m_row);
    // The test reads m_view at the time of the click, so a row that gains or loses details needs
    // no new connection.
    connect(m_row, &QAbstractButton::clicked, this, [this] {
        if (m_view.hasDetails) setExpanded(!m_expanded);
    });

    // Must stay last, because refresh() uses all the row widgets made above.
    refresh();
}

// An equal entry with equal options returns before any work, and refreshes() does not move. A real
// change keeps the row unfolded as long as the new entry still has details.
void ExecutionEntryView::setEntry(const ExecutionEntry& entry, ExecutionEntryViewOptions options) {
    if (options == m_options && entry == m_entry) return;
    m_entry = entry;
    m_options = options;
    refresh();
}

QColor ExecutionEntryView::textColor() const {
    switch (m_view.tone) {
        case Tone::warning: return warningRed();
        case Tone::dim: return KeltoColors::inkDim();
        case Tone::muted: break;
    }
    return KeltoColors::inkMuted();
}

// Reads back the text on display. m_trailing holds a running clock, a fixed duration or null, and
// qobject_cast turns null into null, so a row without either gives an empty string.
QString ExecutionEntryView::durationText() const {
    if (auto* label = qobject_cast<RunningElapsedLabel*>(m_trailing)) return label->text();
    if (auto* text = qobject_cast<KeltoElidedText*>(m_trailing)) return text->text();
    return QString();
}

bool ExecutionEntryView::showsRunningClock() const { return qobject_cast<RunningElapsedLabel*>(m_trailing); }

// The order matters: m_view is replaced first because the steps below and textColor() read it, and
// m_expanded is corrected before the chevron, the accessible description and rebuildBody() use it.
// The old monospace flag has to be saved before m_view is overwritten.
void ExecutionEntryView::refresh() {
    ++m_refreshes;
    const bool wasMonospace = m_view.monospaceSubject;
    m_view = presentExecutionEntry(m_entry, m_options.inGroup, m_options.notice, m_options.bypassed);
    m_icon->setIcon(executionEntryIcon(m_entry));
    m_icon->setVisible(m_view.showIcon);
    m_iconGap->setVisible(m_view.showIcon);
    m_title->setText(m_view.title);
    KeltoTooltip::attach(m_title, m_view.titleTooltip)->setWaitMs(kTitleTooltipMs);
    // The font is given at construction, so a switch between plain and monospace needs a new
    // widget. The count is 1 only during the constructor's call, which forces the placeholder out
    // even if the flag stayed false.
    if (wasMonospace != m_view.monospaceSubject || m_refreshes == 1) {
        auto* subject = new KeltoElidedText(
            m_view.subject, subjectFont(m_view.monospaceSubject), 1.5, [] { return KeltoColors::inkDim(); }, m_row);
        subject->setMaximumWidth(kSubjectMax);
        // The swap comes before the delete: deleting the old subject first would drop its layout
        // item, and with it the place between title and trailing slot.
        m_rowLayout->replaceWidget(m_subject, subject);
        delete m_subject;
        m_subject = subject;
    }
    m_subject->setText(m_view.subject);
    m_subject->setVisible(!m_view.subject.isEmpty());
    KeltoTooltip::attach(m_subject, m_view.subject);
    rebuildTrailing();
    m_chevron->setVisible(m_view.hasDetails);
    m_chevronGap->setVisible(m_view.hasDetails);
    // Without details a press does nothing, so the row also leaves the Tab order and shows the
    // plain arrow.
    m_row->setFocusPolicy(m_view.hasDetails ? Qt::TabFocus : Qt::NoFocus);
    m_row->setCursor(m_view.hasDetails ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_row->setAccessibleName(m_view.title);
    // An entry that lost its details folds for good: if they come back later, the row starts
    // folded.
    if (!m_view.hasDetails && m_expanded) m_expanded = false;
    m_chevron->setExpanded(m_expanded);
    m_row->setAccessibleDescription(!m_view.hasDetails ? QString()
                                    : S::isEn()
                                        ? (m_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"))
                                        : QString::fromUtf8(m_expanded ? "已展开" : "已折叠"));
    // Most rows have neither line: they are made when first needed.
    setMetaLine(m_note, m_view.progressNote, 1);
    // The row is at index 0, so the subtask goes to 2 after a note and to 1 without one. The
    // pointer is tested, not the text, because a note that was emptied stays in the column,
    // hidden, and still counts.
    setMetaLine(m_subtask, m_view.subtask, m_note ? 2 : 1);
    m_row->update();
    rebuildBody();
}

// Takes the member pointer by reference so that it can create the line on the first text that
// isn't empty. From then on the widget is kept, and empty text only hides it.
void ExecutionEntryView::setMetaLine(KeltoElidedText*& line, const QString& text, int index) {
    if (!line) {
        if (text.isEmpty()) return;
        line = new KeltoElidedText(
            text, metaFont(), kMetaLine / kMeta.pixelSize, [] { return KeltoColors::inkDim(); }, this);
        m_column->insertWidget(index, line);
    }
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

void ExecutionEntryView::rebuildTrailing() {
    if (m_entry.active()) {
        // The entry's time is in milliseconds, as the live status compares it with epochMillis(),
        // so the clock gets microseconds: 1500 becomes 1500000.
        const qint64 from = m_entry.at * 1000;
        // A clock that already counts from the same start is left alone, so a refresh caused by
        // another field doesn't rebuild it.
        if (showsRunningClock() && m_clockFrom == from) return;
        delete m_trailing;
        m_trailing = new RunningElapsedLabel(from, kMeta, KeltoColors::inkDim(), m_trailingSlot);
        m_clockFrom = from;
    } else if (m_entry.elapsedMs) {
        const QString text = executionStepDurationLabel(*m_entry.elapsedMs);
        if (auto* label = qobject_cast<KeltoElidedText*>(m_trailing)) {
            label->setText(text);
            return;
        }
        delete m_trailing;
        m_trailing = new KeltoElidedText(
            text, metaFont(), kMetaLine / kMeta.pixelSize, [] { return KeltoColors::inkDim(); }, m_trailingSlot);
    } else {
        delete m_trailing;
        // m_trailing is a plain pointer that durationText() and showsRunningClock() cast, so it
        // must not keep the deleted address. Hiding the slot also takes away its 8 px left margin.
        m_trailing = nullptr;
        m_trailingSlot->hide();
        return;
    }
    m_trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_trailingSlot->layout()->addWidget(m_trailing);
    m_trailingSlot->show();
}

// A request to unfold an entry without details counts as a request to fold, and so usually changes
// nothing. This path skips refresh(): only the chevron, the accessible description and the body
// depend on the state.
void ExecutionEntryView::setExpanded(bool expanded) {
    expanded = expanded && m_view.hasDetails;
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    m_chevron->setExpanded(expanded);
    m_row->setAccessibleDescription(S::isEn() ? (expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"))
                                              : QString::fromUtf8(expanded ? "已展开" : "已折叠"));
    rebuildBody();
}

// Deleting the body also deletes the evidence view, its child, so m_evidence is cleared at once.
// m_body is a QPointer and turns null by itself, which is why the early return leaves body() null
// for a folded row.
void ExecutionEntryView::rebuildBody() {
    delete m_body;
    m_evidence = nullptr;
    if (!m_expanded) return;
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("execution-entry-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(0);
    if (!m_entry.detail.isEmpty())
        column->addWidget(new SelectableProcessText(
            m_entry.detail, textFont(), kTextLine, [] { return KeltoColors::inkMuted(); }, body));
    if (!m_entry.evidence.empty()) {
        m_evidence = new ExecutionEvidenceView(m_entry, m_options.openers, body);
        column->addWidget(m_evidence);
    }
    for (const QString& path : m_view.artifacts) {
        // Pictures are shown in place; other files get an action that reveals them.
        if (isExecutionPicturePath(path)) {
            auto* picture = new ExecutionPicture(path, body);
            picture->setObjectName(QStringLiteral("execution-picture"));
            column->addWidget(picture, 0, Qt::AlignLeft);
            continue;
        }
        // Takes the part after the last slash: "out/report.pdf" gives "report.pdf". The full path
        // still goes to reveal().
        const QString name = path.section(QLatin1Char('/'), -1);
        // Copied to a local so that the action captures the openers pointer and not this view.
        // Without openers it gets an empty function, and the file name is still shown.
        ConversationOpeners* openers = m_options.openers;
        auto* reveal = new KeltoTextAction(
            (S::isEn() ? QStringLiteral("Reveal in Finder · ") : QString::fromUtf8("在文件夹中查看 · ")) + name,
            openers ? std::function<void()>([openers, path] { openers->reveal(path); }) : std::function<void()>(),
            false, false, body);
        reveal->setObjectName(QStringLiteral("execution-reveal"));
        reveal->setAccessibleName(reveal->label());
        column->addWidget(reveal, 0, Qt::AlignLeft);
    }
    m_body = body;
    m_column->addWidget(body);
}

}  // namespace kelto
