#pragma once
// What the window shows instead of the interface when admission is refused.

#include <QWidget>

#include <functional>

class QPushButton;

namespace kelto {

class MainFlutterWindow;

class KeltoStartupBlockViewController : public QWidget {
    Q_OBJECT
public:
    KeltoStartupBlockViewController(QString explanation, std::function<void()> retry, QWidget* parent = nullptr);

    const QString& explanation() const { return m_explanation; }
    QPushButton* retryButton() const { return m_retryButton; }
    QPushButton* quitButton() const { return m_quitButton; }

    void retryStartup();
    void quitThisInstance();

    // Makes a block view the window's content; its retry runs start-up again
    // on the window while it still exists.
    static void show(MainFlutterWindow* window, const QString& explanation);

    // The column of title, explanation and buttons: at most 560 wide and
    // never closer than 32 to either side, centred.
    static constexpr int kColumnMaxWidth = 560;
    static constexpr int kColumnMargin = 32;
    QWidget* column() const { return m_column; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumn();

    QString m_explanation;
    QWidget* m_column = nullptr;
    std::function<void()> m_retry;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_quitButton = nullptr;
};

}  // namespace kelto
