#pragma once

#include <QString>

namespace kelto {

// One entry of a project folder listing.
struct CopilotFsEntry {
    QString name;
    // Relative to the project root, "/"-separated, no leading "/".
    QString relPath;
    bool isDirectory = false;
    // Bytes; 0 for folders and when the size cannot be read.
    qint64 size = 0;
    // A folder that tools make (build output, dependencies, editor state).
    bool isGenerated = false;

    friend bool operator==(const CopilotFsEntry&, const CopilotFsEntry&) = default;
};

// A placement hint the file manager shows; advice only.
struct CopilotFileSuggestion {
    QString message;

    friend bool operator==(const CopilotFileSuggestion&, const CopilotFileSuggestion&) = default;
};

}  // namespace kelto
