#pragma once

// What an empty conversation shows: the brand mark and the slogan side by
// side, centred.

#include <QWidget>

namespace kelto {

class KeltoBrandMark;
class KeltoTextBlock;

class EmptyChatGuide : public QWidget {
    Q_OBJECT
public:
    // `compact` is the narrow shell layout (smaller slogan, less padding).
    explicit EmptyChatGuide(bool compact = false, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    QString slogan() const;

private:
    bool m_compact;
    KeltoBrandMark* m_mark;
    KeltoTextBlock* m_slogan;
};

}  // namespace kelto
