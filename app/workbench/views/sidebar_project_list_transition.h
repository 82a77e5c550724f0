#pragma once

// Switches its child when the key changes: the new one fades in and slides
// down from 4 % of its height over 220 ms, the old one fades out and goes.
// The settings pages' archived list uses it.

#include <QPointer>
#include <QWidget>

namespace kelto {

class SidebarProjectListTransition : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMs = 220;

    explicit SidebarProjectListTransition(QWidget* parent = nullptr);
    // Takes `child`; the same key keeps the child that is there (and deletes `child`).
    void setChild(const QString& key, QWidget* child);
    QWidget* child() const { return m_child; }
    QWidget* leaving() const { return m_leaving; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void animate(QWidget* widget, bool in);

    QString m_key;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_leaving;
};

}  // namespace kelto
