#pragma once

// The state mark in front of a process line, in an 18 × 18 box: a failure
// glyph, the thinking ring, the running dot, the status ring or the done check.

#include <QWidget>

#include "app/conversation/process_stream_entry.h"

namespace kelto {

class ProcessEntryLeading : public QWidget {
    Q_OBJECT
public:
    enum class Mark { failed, thinkingRing, activeDot, statusRing, done };
    static constexpr char32_t kFailedGlyph = 0xE077;
    static constexpr char32_t kDoneGlyph = 0xE06C;

    ProcessEntryLeading(const ProcessStreamEntry& entry, bool active, QWidget* parent = nullptr);

    // The first rule that holds: failed, thinking, active, status, else done.
    static Mark markFor(const ProcessStreamEntry& entry, bool active);

    void setEntry(const ProcessStreamEntry& entry, bool active);
    Mark mark() const { return m_mark; }

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mark m_mark;
};

}  // namespace kelto
