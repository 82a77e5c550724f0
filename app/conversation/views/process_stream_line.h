#pragma once

// One process line of a running or finished turn: its state mark, its text
// (revealed by ChunkWaveText while the line runs), an optional detail and
// the command. It enters once, fading in and sliding up by 0.08 of its
// height over 160 ms, 20 ms longer per earlier line up to 260 ms.

#include <QPointer>
#include <QWidget>

#include "app/conversation/process_stream_entry.h"
#include "app/ui/views/kelto_animation_controller.h"

class QVBoxLayout;

namespace kelto {

class ChunkWaveText;
class KeltoTextBlock;
class ProcessCommandStatusLine;
class ProcessEntryLeading;
class ProcessTextLayout;
class ThinkingProcessText;

class ProcessStreamLine : public QWidget {
    Q_OBJECT
public:
    ProcessStreamLine(const ProcessStreamEntry& entry, int index, bool live, QWidget* parent = nullptr);
    ~ProcessStreamLine() override;

    // The same line, updated: a growing text keeps its reveal going.
    void setEntry(const ProcessStreamEntry& entry, bool live);

    static int entranceDurationMs(int index);
    // min(index, 5) × 20 + 160.
    int entranceDuration() const { return m_entrance.duration(); }
    // 0 … 1, eased; 1 once entered.
    double entrance() const;
    bool isActive() const { return m_live && !m_entry.done; }

    const ProcessStreamEntry& entry() const { return m_entry; }
    ProcessEntryLeading* leading() const { return m_leading; }
    ChunkWaveText* waveText() const { return m_wave; }
    KeltoTextBlock* plainText() const { return m_plain; }
    ThinkingProcessText* thinking() const { return m_thinking; }
    ProcessCommandStatusLine* commandLine() const { return m_command; }
    QWidget* detail() const { return m_detail; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildText();
    void rebuildExtras();
    void applyEntrance();

    ProcessStreamEntry m_entry;
    bool m_live = false;
    KeltoAnimationController m_entrance;
    QVBoxLayout* m_column = nullptr;
    ProcessEntryLeading* m_leading = nullptr;
    QPointer<ChunkWaveText> m_wave;
    QPointer<KeltoTextBlock> m_plain;
    QPointer<ThinkingProcessText> m_thinking;
    QPointer<QWidget> m_detail;
    QPointer<ProcessCommandStatusLine> m_command;
};

}  // namespace kelto
