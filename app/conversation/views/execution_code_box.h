#pragma once

// A caption over a tinted box of monospace text the user can select: the
// command, output, diff and evidence sections of an entry.

#include <QWidget>

namespace kelto {

class KeltoTextBlock;
class SelectableProcessText;

class ExecutionCodeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTop = 10;
    static constexpr int kCaptionGap = 6;
    static constexpr int kPadding = 12;

    ExecutionCodeBox(const QString& caption, const QString& text, QWidget* parent = nullptr);

    QString caption() const;
    SelectableProcessText* text() const { return m_text; }

private:
    KeltoTextBlock* m_caption;
    QWidget* m_box;
    SelectableProcessText* m_text;
};

}  // namespace kelto
