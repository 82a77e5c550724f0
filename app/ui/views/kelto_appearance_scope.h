#pragma once

// Makes a palette or interface-language switch reach every view: views read
// colours and texts when they paint, so the scope sends each widget below it
// an appearance-change event, parent before children, and repaints it.

#include <QEvent>
#include <QWidget>

namespace kelto {

struct KeltoPalette;

class KeltoAppearanceScope : public QWidget {
    Q_OBJECT
public:
    explicit KeltoAppearanceScope(QWidget* parent = nullptr);

    static QEvent::Type changeEventType();

    // Compares the palette by identity and the language by value; rebuilds
    // the whole subtree when either differs.
    void setAppearance(const KeltoPalette* palette, const QString& uiLanguage);
    int rebuilds() const { return m_rebuilds; }

private:
    void rebuildAll();

    const KeltoPalette* m_palette = nullptr;
    QString m_language;
    bool m_initialised = false;
    int m_rebuilds = 0;
};

}  // namespace kelto
