/*
 * Folds streamed reasoning events into a preview text cut to its tail.
 */
#include "app/runtime/reasoning_preview.h"

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {}  // namespace

QString reasoningPreviewTail(const QString& text) { return text::tailUtf16(text, kReasoningPreviewUnits); }

// The first non-empty member decides: delta is appended to current, while text, then message,
// replaces it. With 7,999 units held, a delta of 3 drops at least the oldest 2.
QString applyReasoningStreamEvent(const QString& current, const Json& event) {
    if (const QString delta = jsonread::textForm(event, "delta"); !delta.isEmpty())
        return reasoningPreviewTail(current + delta);
    if (const QString text = jsonread::textForm(event, "text"); !text.isEmpty()) return reasoningPreviewTail(text);
    if (const QString message = jsonread::textForm(event, "message"); !message.isEmpty())
        return reasoningPreviewTail(message);
    return current;
}

}  // namespace kelto
