#pragma once

// The composer's draft as an editing value: the text, the selection (base
// and extent, −1 when there is none) and the range an input method is
// composing (−1 when none). Offsets are UTF-16 units.

#include <QString>

#include <utility>

namespace kelto {

struct ComposerTextValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    // The text with a collapsed selection at `offset` and nothing composing.
    static ComposerTextValue collapsedAt(QString text, int offset) { return {std::move(text), offset, offset, -1, -1}; }

    bool hasValidSelection() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool isSelectionCollapsed() const { return selectionBase == selectionExtent; }
    // An input method holds a composition (a range that is not empty).
    bool isComposing() const { return composingStart >= 0 && composingEnd > composingStart; }

    friend bool operator==(const ComposerTextValue&, const ComposerTextValue&) = default;
};

}  // namespace kelto
