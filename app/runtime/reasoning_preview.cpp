#include "app/runtime/reasoning_preview.h"

#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString textOf(const Json& event, std::string_view key) {
    const Json* v = jsonread::member(event, key);
    return v ? jsonTextForm(*v) : QString();
}

}  // namespace

QString reasoningPreviewTail(const QString& text) { return text::tailUtf16(text, kReasoningPreviewUnits); }

QString applyReasoningStreamEvent(const QString& current, const Json& event) {
    if (const QString delta = textOf(event, "delta"); !delta.isEmpty()) return reasoningPreviewTail(current + delta);
    if (const QString text = textOf(event, "text"); !text.isEmpty()) return reasoningPreviewTail(text);
    if (const QString message = textOf(event, "message"); !message.isEmpty()) return reasoningPreviewTail(message);
    return current;
}

}  // namespace kelto
