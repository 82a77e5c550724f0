#pragma once

// A picture an action produced, 160 high and scaled to fit, read off the
// interface thread at most 640 wide through the agent image loader (regular
// files of at most 64 MiB; a FIFO or a huge file never stalls anything).
// Tapping it opens the preview; one that cannot be read says so instead.

#include <QAbstractButton>
#include <QImage>

namespace kelto {

class ExecutionPicture : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 160;
    static constexpr int kDecodeWidth = 640;

    explicit ExecutionPicture(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    // Set once loading ended without a picture: "missing", "not_a_file", …
    const QString& error() const { return m_error; }
    const QImage& image() const { return m_image; }
    static QString unavailableText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void openPreview();

    QString m_path;
    QImage m_image;
    QString m_error;
    bool m_loaded = false;
};

}  // namespace kelto
