#pragma once

// The one window of a Jorv app runner: the guest view, the two size modes,
// the tool bar's size and manage menus, the confirmation alert and the state
// the runner reports. Built once per variant of the runner.

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/json.h"
#include "runner/jorv_guest_view.h"
#include "runner/jorv_kuv_bridge.h"

class QMenu;
class QMessageBox;
class QToolButton;

namespace kelto {

struct JorvManageRow {
    QString action;  // empty: a separator
    QString title;
};

class KeltoJorvAppWindow : public QMainWindow {
    Q_OBJECT

public:
    using ClosedCallback = std::function<void(qint64 id, bool byUser)>;
    using MenuCallback = std::function<void(qint64 id, const QString& action)>;

    struct Options {
        JorvAppVariant variant = JorvAppVariant::Web;
        JorvGuestViewFactory guestFactory;
        // The runner's bundle identifier; "" keeps no saved frame.
        QString bundleId;
    };

    KeltoJorvAppWindow(qint64 id, std::shared_ptr<JorvKuvBridge> bridge, const Json& arguments, Options options,
                       ClosedCallback onClosed, MenuCallback onMenu);
    ~KeltoJorvAppWindow() override;

    // Places (a saved frame, else the first placement) and shows the window.
    void show(int cascade);
    // "wide", or "phone" for any other mode.
    void resize(const QString& mode);
    using QMainWindow::resize;
    void focus();
    void closeQuietly();
    void alert(const QString& title, const QString& message, const QString& confirm,
               const std::optional<QString>& cancel, std::function<void(bool confirmed)> done);
    Json state() const;

    // The application menu (quit), "编辑" and "窗口"; built by the runner.
    void installMainMenu(const QString& appTitle, std::function<void()> quit);

    qint64 id() const { return m_id; }
    bool isClosed() const { return m_closed; }
    bool isDark() const { return m_dark; }
    const QString& autosaveName() const { return m_autosaveName; }
    JorvGuestView* guestView() const { return m_guest; }
    QMenu* sizeMenu() const { return m_sizeMenu; }
    QMenu* manageMenu() const { return m_manageMenu; }
    QToolButton* manageButton() const { return m_manageButton; }
    QMessageBox* openAlert() const;

    // Menu actions; a represented object that is not a string is ignored.
    void chooseSize(const QVariant& mode);
    void choose(const QVariant& action);

    // "KeltoJorvApp." + the instance id (its first 80 grapheme clusters, every
    // scalar that is not a letter, mark, number or "-" replaced by "_").
    static QString frameName(const Json& arguments, qint64 id);
    static std::vector<JorvManageRow> manageRows(bool owner);
    // $XDG_CONFIG_HOME/<bundle id>/JORVApplication.conf, or nothing.
    static std::optional<QString> frameSettingsPath(const QString& bundleId);
    static QColor defaultBackground(bool dark);
    // The edit commands of the "编辑" menu, in menu order.
    void edit(const QString& action);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolBar();
    void applyAppearance(bool dark, const QColor& background);
    void windowWillClose();
    QRect visibleFrame() const;
    std::optional<QRect> restoredFrame() const;
    void saveFrame();

    qint64 m_id;
    Options m_options;
    JorvGuestView* m_guest = nullptr;
    QPointer<QWidget> m_content;
    bool m_owner = false;
    ClosedCallback m_onClosed;
    MenuCallback m_onMenu;
    QString m_autosaveName;
    bool m_quiet = false;
    bool m_closed = false;
    bool m_dark = false;
    bool m_saving = false;
    QMenu* m_sizeMenu = nullptr;
    QMenu* m_manageMenu = nullptr;
    QToolButton* m_sizeButton = nullptr;
    QToolButton* m_manageButton = nullptr;
    struct OpenAlert;
    std::vector<std::shared_ptr<OpenAlert>> m_alerts;
};

}  // namespace kelto
