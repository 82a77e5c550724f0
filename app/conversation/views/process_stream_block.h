#pragma once

// A titled list of process lines: the header (title, chevron and, while
// live, the pulsing dots) toggles the list when a toggle is allowed; the
// list is at most 152 px high and, while live, keeps its end in view.

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/conversation/process_stream_entry.h"

namespace kelto {

class KeltoInkWell;
class KeltoTextBlock;
class ProcessChevron;
class ProcessFold;
class ProcessPulseDot;
class ProcessStreamLine;

class ProcessStreamBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxListHeight = 152;

    ProcessStreamBlock(const QString& title, QList<ProcessStreamEntry> entries, bool live, bool expanded,
                       bool canToggle, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setEntries(QList<ProcessStreamEntry> entries, bool live);
    QString title() const;
    bool isLive() const { return m_live; }
    bool isExpanded() const;
    bool canToggle() const { return m_canToggle; }
    void toggle();
    QWidget* header() const;
    ProcessPulseDot* pulse() const { return m_pulse; }
    // The lines while the list is unfolded.
    QList<ProcessStreamLine*> lines() const { return m_list ? m_lines : QList<ProcessStreamLine*>(); }

private:
    QWidget* buildList();
    void keepEndInView();

    QList<ProcessStreamEntry> m_entries;
    bool m_live;
    bool m_canToggle;
    KeltoInkWell* m_header;
    KeltoTextBlock* m_title;
    ProcessChevron* m_chevron;
    ProcessPulseDot* m_pulse;
    ProcessFold* m_fold;
    QList<ProcessStreamLine*> m_lines;
    QPointer<QWidget> m_list;  // the fold deletes it once folded
};

}  // namespace kelto
