#pragma once

// What runs highlight.js on the highlighter's thread: made by the highlighter
// module (libkelto_highlight.so), opened with the first highlighted block so
// that Qt Qml is not loaded at start. Inline only, so that the module needs
// nothing else of the interface.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelto {

class HighlightJsEngine {
public:
    // A fence name and the mode it shares with its row.
    struct Language {
        QString name;
        QString mode;
    };

    virtual ~HighlightJsEngine() = default;
    // Evaluates `dir`/core.js and `dir`/languages/<mode>.js and registers
    // every language; false when any of it fails.
    virtual bool load(const QString& dir, const QStringList& modes, const QList<Language>& languages) = 0;
    // Evaluates `before` (when not empty), then highlights `code`: the
    // library's HTML, or none when it failed or was interrupted.
    virtual std::optional<QString> highlight(const QString& code, const QString& language, const QString& before) = 0;
    // Thread-safe, as the engine's own.
    virtual void setInterrupted(bool interrupted) = 0;
    virtual bool isInterrupted() const = 0;

    using Factory = std::function<std::unique_ptr<HighlightJsEngine>()>;
    // Engines of the module beside the interface library (`KELTO_HIGHLIGHT_MODULE`
    // names another file); none when it cannot be opened.
    static std::unique_ptr<HighlightJsEngine> make();
    static QString modulePath();
    // Engines made by the module at `path`, opened by the first call; none
    // (and one diagnostic) when it cannot be opened.
    static Factory fromModule(const QString& path);
};

}  // namespace kelto
