#pragma once

// The card above the composer's box while a run waits for the answer to a
// question: a round mark, the title and the question with a note on how to
// reply.

#include <QWidget>

namespace kelto {

class KeltoTextBlock;

class ClarificationOverlay : public QWidget {
    Q_OBJECT
public:
    ClarificationOverlay(const QString& title, const QString& detail, QWidget* parent = nullptr);

    // The question and the reply note below it.
    QString detailText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeltoTextBlock* m_title;
    KeltoTextBlock* m_detail;
};

}  // namespace kelto
