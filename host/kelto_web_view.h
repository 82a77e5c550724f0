#pragma once

// A browser tab: the web view and the tab's own fields. It offers the
// page's Control shortcuts to the interface first, refuses the keyboard
// while the agent acts on it, and notes the user's presses.

#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "engine/clock.h"

namespace kelto {

class KeltoBrowserStore;
class KeltoWebPage;
class KeltoPageTransport;

class KeltoWebView : public QWebEngineView {
    Q_OBJECT
public:
    KeltoWebView(QString tabId, std::optional<QString> fileRoot, std::shared_ptr<KeltoBrowserStore> store,
                 QWidget* parent = nullptr);
    ~KeltoWebView() override;

    KeltoWebPage* webPage() const { return m_page; }
    // Null for a tab whose page the host did not build.
    KeltoPageTransport* transport() const { return m_transport; }
    const std::shared_ptr<KeltoBrowserStore>& store() const { return m_store; }

    QString tabId;
    qint64 commits = 0;
    // What the page's load signals last said.
    bool loading = false;
    double progress = 0;
    bool ownsScripts = true;
    std::optional<QString> fileRoot;
    std::optional<double> emulatedWidth;
    std::function<void()> onFocus;
    std::function<bool(const QString& key)> onShortcut;
    bool claimsSaveShortcut = false;
    // Monotonic microseconds; the distant past at creation.
    qint64 agentInputUntil = std::numeric_limits<qint64>::min();
    qint64 lastUserPress = std::numeric_limits<qint64>::min();

    bool agentInput() const { return m_agentInput; }
    void setAgentInput(bool on);
    // Refuses the keyboard until `monotonicMicros`.
    void setAgentInputUntil(qint64 monotonicMicros);
    bool refusesKeyboard() const;

    // The widget that renders the page and takes its input; the view itself
    // until the page has one.
    QWidget* renderWidget() const;
    // Whether `widget` is this tab or inside it.
    bool holds(const QWidget* widget) const;

    // The shortcut key a key press stands for, or empty: exactly Control
    // and one of the keys offered to the interface.
    static QString shortcutKey(const QKeyEvent* event, bool claimsSave);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* child);
    void applyFocusPolicy();

    KeltoWebPage* m_page;
    KeltoPageTransport* m_transport;
    std::shared_ptr<KeltoBrowserStore> m_store;
    bool m_agentInput = false;
    bool m_swallowedPress = false;
    Timer m_refusalEnd;
};

}  // namespace kelto
