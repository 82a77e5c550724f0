#pragma once

// The edited-files card under an answer: the run's changed files with their
// line counts, three rows while shut, a toggle for the rest, and a button
// that opens the changes tab through the conversation's link opener.

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "app/workbench/file_change_totals.h"

namespace kelto {

struct ChatChangesCardInputs {
    QList<AgentFileChange> changes;
    // The conversation's link opener; none: the button and the rows do nothing.
    std::function<void(const QString& link)> openLink;
};

class ChatChangesCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeader = 44;
    static constexpr int kRow = 34;

    explicit ChatChangesCard(ChatChangesCardInputs inputs, QWidget* parent = nullptr);
    // With no changes the card is hidden and takes no room.
    void setInputs(ChatChangesCardInputs inputs);

    // A factory for the conversation list's changes-card slot: the run's
    // changes come as a QVariant holding a QList<AgentFileChange>; any other
    // value gives an empty card.
    static std::function<QWidget*(const QVariant& changes)> listSlot(std::function<void(const QString& link)> openLink);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const QList<FileChangeTotals>& totals() const { return m_totals; }
    QString title() const;
    QString countsText() const;
    // The file rows shown, top to bottom.
    QList<QAbstractButton*> rows() const;
    QAbstractButton* openButton() const { return m_open; }
    QAbstractButton* toggle() const { return m_toggle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(200, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();
    void open();

    ChatChangesCardInputs m_in;
    QList<FileChangeTotals> m_totals;
    bool m_expanded = false;
    QAbstractButton* m_open;
    QAbstractButton* m_toggle;
    QList<QAbstractButton*> m_rows;
};

}  // namespace kelto
