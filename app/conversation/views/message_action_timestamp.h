#pragma once

// The time beside a message's actions: 12 px, one line, in the dim ink.
// It fades with the action row it sits in.

#include <QWidget>

namespace kelto {

class MessageActionTimestamp : public QWidget {
    Q_OBJECT
public:
    explicit MessageActionTimestamp(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace kelto
