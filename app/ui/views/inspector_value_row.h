#pragma once

// A label and its value in an inspector tab; the value is right-aligned and
// elided when the row is too narrow.

#include <QWidget>

namespace kelto {

class InspectorValueRow : public QWidget {
    Q_OBJECT
public:
    InspectorValueRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    // The value as drawn at the current width.
    QString shownValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_value;
};

}  // namespace kelto
