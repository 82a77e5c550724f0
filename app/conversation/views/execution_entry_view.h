#pragma once

// One entry of a run (an action, a notice, a settled request, a status
// line) as a single row: icon, title, subject, clock or duration and, when
// it has more to show, a chevron that unfolds its detail, its evidence and
// the files it produced. Updated in place: an entry that did not change
// costs nothing.

#include <QAbstractButton>
#include <QPointer>

#include "app/conversation/execution_entry_presentation.h"
#include "app/runtime/execution_timeline.h"

class QHBoxLayout;
class QVBoxLayout;

namespace kelto {

class ConversationOpeners;
class ExecutionEvidenceView;
class KeltoElidedText;
class KeltoIcon;
class ProcessChevron;

struct ExecutionEntryViewOptions {
    bool inGroup = false;
    bool notice = false;
    bool bypassed = false;
    ConversationOpeners* openers = nullptr;
    bool operator==(const ExecutionEntryViewOptions&) const = default;
};

// The tappable row itself.
class ExecutionEntryRow : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override {}
};

class ExecutionEntryView : public QWidget {
    Q_OBJECT
public:
    ExecutionEntryView(const ExecutionEntry& entry, ExecutionEntryViewOptions options, QWidget* parent = nullptr);

    void setEntry(const ExecutionEntry& entry, ExecutionEntryViewOptions options);
    const ExecutionEntry& entry() const { return m_entry; }
    const ExecutionEntryPresentation& presentation() const { return m_view; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QColor textColor() const;
    ExecutionEntryRow* row() const { return m_row; }
    ProcessChevron* chevron() const { return m_chevron; }
    QWidget* body() const { return m_body; }
    ExecutionEvidenceView* evidence() const { return m_evidence; }
    QString durationText() const;
    bool showsRunningClock() const;
    // How many times the row was derived and laid out again (tests, benchmarks).
    int refreshes() const { return m_refreshes; }

private:
    void refresh();
    void rebuildTrailing();
    void setMetaLine(KeltoElidedText*& line, const QString& text, int index);
    void rebuildBody();

    ExecutionEntry m_entry;
    ExecutionEntryViewOptions m_options;
    ExecutionEntryPresentation m_view;
    bool m_expanded = false;
    int m_refreshes = 0;

    QVBoxLayout* m_column;
    ExecutionEntryRow* m_row;
    QHBoxLayout* m_rowLayout;
    KeltoIcon* m_icon;
    KeltoElidedText* m_title;
    KeltoElidedText* m_subject;
    QWidget* m_iconGap;
    QWidget* m_trailingSlot;  // 8 in, holding the clock or the duration
    QWidget* m_trailing = nullptr;
    QWidget* m_chevronGap;
    ProcessChevron* m_chevron = nullptr;
    KeltoElidedText* m_note = nullptr;  // made when first needed
    KeltoElidedText* m_subtask = nullptr;
    QPointer<QWidget> m_body;
    ExecutionEvidenceView* m_evidence = nullptr;
    qint64 m_clockFrom = -1;  // the start a running clock counts from
};

}  // namespace kelto
