/*
 * Offers every interface text as a static method, so callers need no instance and hold no language
 * of their own. The methods share one language setting, and each text is chosen at the time of the
 * call. Set the language before building views that keep their texts, since a stored string does
 * not follow a later change.
 */
#pragma once

// The interface's bilingual string table: Chinese unless the interface
// language is exactly "English".

#include <QString>

namespace kelto {

class S {
public:
    // The process-wide interface language; only the shell writes it.
    static QString uiLanguage();
    // Takes the name as it stands, without checking it; a name other than "English" is kept and
    // returned by uiLanguage(), but the texts are then Chinese. No signal goes out, so the caller
    // must have the views refreshed.
    static void setUiLanguage(const QString& language);
    // Also for code that keeps its own pairs of texts, as skillTypeLabel does.
    static bool isEn();

    static QString about();
    static QString account();
    static QString appearance();
    static QString archived();
    static QString archivedTime();
    static QString automation();
    static QString backToHome();
    static QString cancel_();
    static QString categoriesSection();
    static QString chatsSection();
    static QString computingContext();
    static QString confirm_();
    static QString delete_();
    static QString denied();
    static QString details();
    static QString general();
    static QString inputHint();
    static QString installed();
    static QString justNow();
    static QString language();
    static QString memory();
    static QString modeAsk();
    static QString modeAuto();
    static QString modeDirect();
    static QString modelLabel();
    static QString newChat();
    static QString newProject();
    static QString noContextData();
    static QString noContextUsage();
    static QString noMatchInSidebar();
    static QString noMemory();
    static QString noMemoryHint();
    static QString permissionProvided();
    static QString permissions();
    static QString pinnedSection();
    static QString projectsSection();
    static QString search();
    static QString settingsLabel();
    static QString shortcuts();
    static QString skills();
    static QString slogan();
    static QString statusAsrUnavailable();
    static QString statusEditing();
    static QString statusNoVoice();
    static QString statusRecordUnavailable();
    static QString statusRecording();
    static QString statusResuming();
    static QString statusRunning();
    static QString statusStopMessage();
    static QString statusTranscribed();
    static QString statusTranscribing();
    static QString userTask();
    static QString waitingConfirm();
    static QString waitingPermission();
    static QString workspaceSwitched();
};

}  // namespace kelto
