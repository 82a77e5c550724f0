#pragma once

// The short exit-then-enter transition that every section page passes
// through when the page on screen changes, and the content
// wrapper that takes the content part of that look.

#include "app/ui/page_look.h"
#include "app/ui/views/kelto_animation_controller.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelto {

// The scope of one entrance: the widget that carries the page look (page
// opacity, offset and scale through its KeltoMotionEffect) and holds the
// pages. KeltoPageContent finds it by walking up its parents and follows
// `lookChanged`, which fires on every tick of the animation and on every
// change of the entrance's state.
class KeltoPageEntranceScope : public QWidget {
    Q_OBJECT
public:
    using LookFunction = std::function<PageLook()>;

    KeltoPageEntranceScope(const KeltoAnimationController* animation, LookFunction look, QWidget* parent);

    // The nearest scope among `widget`'s ancestors (not `widget` itself).
    static KeltoPageEntranceScope* of(const QWidget* widget);

    const KeltoAnimationController* animation() const { return m_animation; }
    PageLook look() const { return m_look(); }

signals:
    void lookChanged();

private:
    const KeltoAnimationController* m_animation;
    LookFunction m_look;
};

class KeltoPageEntrance : public QWidget {
    Q_OBJECT
public:
    // The entrance owns the pages it is given: a page that leaves the
    // screen, or is replaced before it was shown, is deleted (deleteLater).
    KeltoPageEntrance(const QString& pageKey, QWidget* child, bool instant = false, QWidget* parent = nullptr);

    // The widget update: the page the owner wants on screen now. The same
    // key replaces the page without animation; a new key exits the shown
    // page and enters this one (at once when `instant` or reduced motion).
    void setPage(const QString& pageKey, QWidget* child, bool instant = false);
    // Reads the desktop's animation setting again; with reduced motion a
    // pending page is swapped in at once. The appearance scope's change
    // event does the same.
    void refreshReduceMotion();

    // The widget's (last given) page.
    QString pageKey() const { return m_widgetKey; }
    QWidget* child() const { return m_widgetChild; }
    bool instant() const { return m_widgetInstant; }

    QString shownKey() const { return m_shownKey; }
    QWidget* shownChild() const { return m_shownChild; }
    std::optional<QString> pendingKey() const { return m_pendingKey; }
    QWidget* pendingChild() const { return m_pendingChild; }
    bool isExiting() const { return m_exiting; }
    PageMotion motion() const { return m_motion; }
    PageLook exitLook() const { return m_exitLook; }
    PageLook look() const;

    const KeltoAnimationController* controller() const { return m_controller; }
    KeltoPageEntranceScope* scope() const { return m_scope; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void exitStarted(kelto::PageMotion motion);
    // A new page is on screen (after an exit, or at once).
    void pageSwapped(const QString& key);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startExit(PageMotion motion);
    void handleStatus(KeltoAnimationController::Status status);
    // Step 2 of the update: the widget's page, without animation.
    void swapInWidgetPage();
    // Sets shown and pending pages, deleting those no longer held.
    void setPages(QWidget* shown, const QString& shownKey, QWidget* pending, std::optional<QString> pendingKey);
    void adopt(QWidget* page);
    void apply();

    KeltoAnimationController* m_controller;
    KeltoPageEntranceScope* m_scope;

    QString m_widgetKey;
    QPointer<QWidget> m_widgetChild;
    bool m_widgetInstant = false;

    QPointer<QWidget> m_shownChild;
    QString m_shownKey;
    QPointer<QWidget> m_pendingChild;
    std::optional<QString> m_pendingKey;
    bool m_exiting = false;
    PageMotion m_motion = PageMotion::section;
    PageLook m_exitLook;
    bool m_reduceMotion = false;
};

// Applies the content part of the enclosing entrance's look to its child:
// content opacity and a paint-time vertical offset, re-applied on every
// tick. Without an entrance above it the child shows as it is.
class KeltoPageContent : public QWidget {
    Q_OBJECT
public:
    explicit KeltoPageContent(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    KeltoPageEntranceScope* scope() const { return m_scope; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class KeltoPageEntrance;
    void resolveScope();
    void apply();

    QPointer<QWidget> m_child;
    QPointer<KeltoPageEntranceScope> m_scope;
    QMetaObject::Connection m_connection;
};

}  // namespace kelto
