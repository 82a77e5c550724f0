#pragma once

// A titled group of the inspector tabs: a small dim title, then its rows,
// with room below before the next group.

#include <QList>
#include <QWidget>

namespace kelto {

class KeltoTextBlock;

class InspectorSection : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, const QList<QWidget*>& children, QWidget* parent = nullptr);

    KeltoTextBlock* titleBlock() const { return m_title; }

private:
    KeltoTextBlock* m_title;
};

}  // namespace kelto
