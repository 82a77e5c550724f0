#pragma once

// Carries the link opener down to the message cards: the workspace wraps the
// conversation in one, and a card finds the nearest one by walking up its
// parents. Links of answers reach nothing else.

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace kelto {

class ChatLinkScope : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(const QString& link)>;
    // `child` fills the scope.
    explicit ChatLinkScope(Opener opener, QWidget* child = nullptr, QWidget* parent = nullptr);

    const Opener& opener() const { return m_opener; }
    void setOpener(Opener opener);

    // The nearest scope above `widget` (itself included), or none.
    static ChatLinkScope* of(const QWidget* widget);
    // Hands `link` to the nearest opener; false without one.
    static bool open(const QWidget* from, const QString& link);

signals:
    void openerChanged();

private:
    Opener m_opener;
};

}  // namespace kelto
