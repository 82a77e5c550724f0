#pragma once

// Marks where the brand mark sits in the workbench, so that the launch page
// can fly its own mark onto that spot as the workbench appears. While the
// flight lasts the anchor's child keeps its space but is not drawn.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace kelto {

class LaunchHandoffAnchor : public QWidget {
    Q_OBJECT
public:
    // Takes `child` and fills itself with it.
    explicit LaunchHandoffAnchor(QWidget* child, QWidget* parent = nullptr);
    ~LaunchHandoffAnchor() override;

    QWidget* child() const { return m_child; }

    // One flag for the whole process, false at start: the launch page sets
    // it while its mark flies and clears it when the flight ends or the page
    // goes away. Every anchor, present or later, follows it.
    static void cover(bool covered);
    static bool isCovered();
    // The global rectangle of the most recently made anchor that is shown,
    // or none.
    static std::optional<QRect> rect();

private:
    void applyCovered();

    QPointer<QWidget> m_child;
};

}  // namespace kelto
