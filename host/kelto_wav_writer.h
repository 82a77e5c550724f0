#pragma once
// A WAV file of 16-bit little-endian PCM written as the samples arrive: the
// header goes first with open sizes, which finish() fills in. The file is
// made with mode 0600 and never replaced: a recording is private from its
// first byte.

#include <QIODevice>
#include <QString>

namespace kelto {

class KeltoWavWriter final : public QIODevice {
    Q_OBJECT
public:
    KeltoWavWriter(int sampleRate, int channels);
    ~KeltoWavWriter() override;

    // Creates `path` (it must not exist) and writes the header; throws FileSystemError.
    void create(const QString& path);
    // Fills in the sizes, flushes to disk and closes; throws FileSystemError.
    // Later calls do nothing.
    void finish();

    const QString& path() const { return m_path; }
    qint64 dataBytes() const { return m_dataBytes; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void writeAt(qint64 offset, const QByteArray& bytes);

    int m_sampleRate;
    int m_channels;
    int m_fd = -1;
    QString m_path;
    qint64 m_dataBytes = 0;
};

}  // namespace kelto
