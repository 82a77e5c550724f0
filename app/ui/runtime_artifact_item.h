/*
 * Describes one file or folder of a run and decides which kinds can be previewed.
 */
#pragma once

// A file the run produced or touched.

#include <QString>

#include <optional>

#include "engine/date_time.h"

namespace kelto {

enum class RuntimeArtifactKind {
    image,
    markdown,
    code,
    text,
    json,
    pdf,
    spreadsheet,
    document,
    presentation,
    web,
    directory,
    other
};

inline bool canPreview(RuntimeArtifactKind kind) {
    switch (kind) {
        case RuntimeArtifactKind::image:
        case RuntimeArtifactKind::markdown:
        case RuntimeArtifactKind::code:
        case RuntimeArtifactKind::text:
        case RuntimeArtifactKind::json:
        case RuntimeArtifactKind::spreadsheet:
        case RuntimeArtifactKind::web: return true;
        // PDFs, documents, presentations, directories and unknown files end here, as does any kind
        // added later without its own case.
        default: return false;
    }
}

struct RuntimeArtifactItem {
    QString absolutePath;
    QString displayPath;  // relative to the workspace when inside it
    QString fileName;
    RuntimeArtifactKind kind = RuntimeArtifactKind::other;
    // Also true when the lookup failed for a reason other than absence, so size may be 0 and
    // modified unset.
    bool exists = false;
    qint64 size = 0;
    std::optional<DateTime> modified;

    friend bool operator==(const RuntimeArtifactItem&, const RuntimeArtifactItem&) = default;
};

}  // namespace kelto
