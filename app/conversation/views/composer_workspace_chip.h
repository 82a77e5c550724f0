#pragma once

// The chip above an empty conversation naming its working folder; a tap
// lets the user choose another.

#include <QWidget>

#include <functional>

namespace kelto {

class KeltoInkWell;

class ComposerWorkspaceChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    ComposerWorkspaceChip(const QString& path, std::function<void()> onTap, QWidget* parent = nullptr);

    void update(const QString& path, std::function<void()> onTap);
    // The account's default workspace counts as such (isDefaultWorkspacePath).
    static QString folderName(const QString& path);
    static QString displayPath(const QString& path);
    QString shownText() const { return m_shown; }
    QString tooltip() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_path;
    QString m_shown;
    std::function<void()> m_onTap;
    KeltoInkWell* m_well;
};

}  // namespace kelto
