/*
 * Turns one timeline entry into the plain values a row and its unfolded evidence show, without
 * touching widgets. presentExecutionEntry settles first whether the entry is a warning and whether
 * its command can serve as the title; subject, title and tone all follow from those two answers.
 * executionEvidenceSections reads the same evidence again for the unfolded part, from its `params`
 * and `result` objects. Neither keeps state between calls, though the wording depends on the
 * current language.
 */
#include "app/conversation/execution_entry_presentation.h"

#include <QUrl>

#include "app/conversation/execution_labels.h"
#include "app/ui/string_table.h"
#include "engine/json_read.h"
#include "engine/text.h"

namespace kelto {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The text form of the first of `keys` present (not null) in `map`.
std::optional<QString> firstPresent(const Json& map, std::initializer_list<const char*> keys) {
    // The first key that is not null wins even when its text is empty, so an empty `window_title`
    // is not replaced by `window_id`.
    for (const char* key : keys) {
        if (const Json* v = jsonread::present(map, key)) return jsonTextForm(*v);
    }
    return std::nullopt;
}

QString textOf(const Json& map, std::initializer_list<const char*> keys) {
    return firstPresent(map, keys).value_or(QString());
}

// Marks every line, so "a\nb" with "- " becomes "- a\n- b". An empty text still counts as one line
// and gives the bare prefix.
QString prefixed(const QString& text, const QString& prefix) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

bool isFailureLikeEntry(const ExecutionEntry& entry) {
    return entry.kind != QLatin1String("request") &&
           isOneOfWords(entry.status, {"failed", "timed_out", "denied", "unknown", "interrupted", "quota_exhausted"});
}

bool isExecutionPicturePath(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
           lower.endsWith(QLatin1String(".jpeg")) || lower.endsWith(QLatin1String(".webp"));
}

ExecutionEntryPresentation presentExecutionEntry(const ExecutionEntry& entry, bool inGroup, bool notice,
                                                 bool bypassed) {
    ExecutionEntryPresentation out;
    const bool failureLike = isFailureLikeEntry(entry);
    const bool warning = failureLike && !bypassed;
    const Json& params = executionEvidenceMap(entry, "params");
    const QString command = executionCommandText(entry);
    // A bypassed `failed` command is no warning and stays inline, while a `timed_out` or `denied`
    // one never does, bypassed or not.
    const bool inlineCommand =
        !command.isEmpty() && !warning && !isOneOfWords(entry.status, {"cancelled", "timed_out", "denied"});
    QStringList window;
    for (const auto& keys : {std::initializer_list<const char*>{"app", "bundle_id"}, {"window_title", "window_id"}}) {
        const QString part = textOf(params, keys);
        if (!part.isEmpty()) window << part;
    }
    // An inline command already fills the title, so the subject holds only the window parts.
    // Otherwise the command, or the target when there is none, leads the subject.
    if (inlineCommand) {
        out.subject = window.join(QStringLiteral(" · "));
    } else {
        QStringList parts;
        const QString first = command.isEmpty() ? entry.target : command;
        if (!first.isEmpty()) parts << first;
        parts << window;
        out.subject = parts.join(QStringLiteral(" · "));
    }
    out.monospaceSubject = out.subject.contains(QLatin1Char('/'));

    const bool en = S::isEn();
    const bool isAction = entry.kind == QLatin1String("action");
    // The order matters: an inline command wins over every label, and a completed action shows its
    // bare title even when bypassed.
    if (inlineCommand) {
        out.title = command;
        out.titleTooltip = command;
    } else if (isAction && entry.status == QLatin1String("completed")) {
        out.title = executionEntryLocalizedTitle(entry);
    } else if (isAction && bypassed) {
        out.title = (en ? QStringLiteral("Bypassed · ") : u8("已绕过 · ")) + executionEntryLocalizedTitle(entry);
    } else if (isAction) {
        out.title = executionStatusLabel(entry.status) + QStringLiteral(" · ") + executionEntryLocalizedTitle(entry);
    } else if (entry.kind == QLatin1String("request")) {
        out.title = executionRequestLabel(entry);
    } else {
        out.title = QString(entry.title).remove(u8("、0 个主题摘要"));
    }

    // Bypassing a failure moves it from warning to dim. A failure that is not bypassed stays a
    // warning even as a notice.
    if (warning)
        out.tone = ExecutionEntryPresentation::Tone::warning;
    else if ((failureLike && bypassed) || notice)
        out.tone = ExecutionEntryPresentation::Tone::dim;
    out.showIcon = !(isAction && inGroup);
    out.artifacts = executionArtifactPaths(entry.evidence);
    out.hasDetails = !entry.evidence.empty() || !entry.detail.isEmpty() || !out.subject.isEmpty();
    out.progressNote = executionProgressLabel(entry);
    if (!entry.parent.isEmpty()) out.subtask = (en ? QStringLiteral("Subtask · ") : u8("子任务 · ")) + entry.parent;
    return out;
}

ExecutionEvidenceSections executionEvidenceSections(const ExecutionEntry& entry) {
    ExecutionEvidenceSections out;
    const Json& params = executionEvidenceMap(entry, "params");
    const Json& result = executionEvidenceMap(entry, "result");
    out.browserVisible = jsonread::optBool(result, "browser_visible") == true;
    out.verified = jsonread::optBool(result, "verified") == true;
    out.command = textOf(params, {"command", "code"});
    out.output = textOf(result, {"stdout_preview", "stdout", "output"});
    const QString oldText = textOf(params, {"old_string", "old_text", "old"});
    const QString newText = textOf(params, {"new_string", "new_text", "new"});
    const QString patch = textOf(params, {"patch", "diff"});
    // A ready patch wins. Without one, a diff is built only when there is old text, so a call with
    // new text alone shows none.
    if (!patch.isEmpty())
        out.diff = patch;
    else if (!oldText.isEmpty())
        out.diff =
            prefixed(oldText, QStringLiteral("- ")) + QLatin1Char('\n') + prefixed(newText, QStringLiteral("+ "));
    out.diffApplied = entry.status == QLatin1String("completed");
    out.exitCode = firstPresent(result, {"returncode", "exit_code"});
    // The target may be a file path. "/tmp/a.txt" has no scheme, so the test below leaves the link
    // empty.
    const QString address =
        firstPresent(result, {"url"}).value_or(firstPresent(params, {"url"}).value_or(entry.target));
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        out.link = address;
        out.linkHost = url.host();
    }
    out.textSource = firstPresent(result, {"text_source"});
    // Evidence nested beyond the limit is not dumped at all; a short notice takes its place.
    if (jsonNestsDeeperThan(entry.evidence, kJsonMaxDepth))
        out.technicalDetails =
            S::isEn() ? QStringLiteral("(evidence nested too deeply to show)") : u8("（证据嵌套过深，无法显示）");
    else
        out.technicalDetails = dumpJsonString(entry.evidence, 2);
    return out;
}

}  // namespace kelto
