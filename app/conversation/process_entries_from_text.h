#pragma once

// A stored thinking message's progress lines read back into the process
// entries a live run shows, so a finished run shows the same stream.

#include <QList>
#include <QString>

#include "app/conversation/process_stream_entry.h"

namespace kelto {

constexpr qsizetype kMaxProcessEntriesFromText = 80;
constexpr char32_t kProcessLineGlyph = 0xE412;

// One entry per distinct cleaned line ("命令：" and "详情：" lines attach to
// the entry above), the last 80 at most.
QList<ProcessStreamEntry> processEntriesFromText(const QString& text);

}  // namespace kelto
