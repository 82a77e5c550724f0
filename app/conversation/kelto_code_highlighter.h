#pragma once

// Highlighting of fenced code in answers: which fence names are known
// languages, the colours of the token classes, and the code text a fence
// shows.

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/ui/kelto_palette.h"

namespace kelto {

// How a token class differs from the code's base style; unset fields keep it.
struct CodeTokenLook {
    std::optional<QColor> color;
    bool italic = false;
    std::optional<int> weight;
    bool operator==(const CodeTokenLook&) const = default;
};

class KeltoCodeHighlighter {
public:
    // The 37 fence names, each with the highlighter mode (module) it uses.
    struct Language {
        const char* name;
        const char* mode;
    };
    static const std::vector<Language>& languages();
    // The distinct modes of the table, in table order.
    static QStringList modes();
    // The mode of a fence name of the table (exact, lower case), or none.
    static std::optional<QString> modeOf(const QString& name);

    // The language of a code element from its class attribute: the first
    // part "language-X" (case-sensitive prefix) whose X, lower-cased, is a
    // fence name of the table.
    static std::optional<QString> languageOf(const QString& classAttribute);

    // The look of one token class on `palette` (dark when its paper is);
    // none: the base style.
    static std::optional<CodeTokenLook> lookOf(const QString& tokenClass, const KeltoPalette& palette);
    // The token class that decides a span's look from its class words
    // ("hljs-title function_" → "title"); none when no word is in the theme.
    static std::optional<QString> themedClassOf(const QString& spanClasses);

    // The element's text without one trailing line break.
    static QString codeTextOf(const QString& elementText);
};

}  // namespace kelto
