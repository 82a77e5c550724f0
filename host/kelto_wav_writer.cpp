/*
 * Writes 16-bit PCM audio to a WAV file through the QIODevice interface. create() makes the file
 * and writes a 44-byte header with provisional sizes, each write then appends samples after it,
 * and finish() puts the real sizes in and flushes to disk. All writes go to explicit offsets
 * through one descriptor, and m_dataBytes tracks where the next block goes.
 */
#include "host/kelto_wav_writer.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "engine/failure.h"

namespace kelto {

namespace {

constexpr int kBitsPerSample = 16;
constexpr qint64 kHeaderBytes = 44;

// WAV numbers are little-endian whatever the machine's own order: 16 becomes 10 00 00 00.
void putU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

KeltoWavWriter::KeltoWavWriter(int sampleRate, int channels) : m_sampleRate(sampleRate), m_channels(channels) {}

KeltoWavWriter::~KeltoWavWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

void KeltoWavWriter::create(const QString& path) {
    // O_EXCL refuses a path that already exists, so no earlier recording is overwritten; mode 0600
    // limits the file to its owner.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot create file"), path, errno);
    m_path = path;
    // Bytes per sample frame: 2 for mono, 4 for stereo. At 16000 Hz mono the byte rate below is
    // 32000.
    const int blockAlign = m_channels * kBitsPerSample / 8;
    QByteArray header;
    header.reserve(kHeaderBytes);
    header.append("RIFF", 4);
    putU32(header, 36);  // filled in by finish()
    header.append("WAVEfmt ", 8);
    putU32(header, 16);
    putU16(header, 1);  // linear PCM
    putU16(header, quint16(m_channels));
    putU32(header, quint32(m_sampleRate));
    putU32(header, quint32(m_sampleRate * blockAlign));
    putU16(header, quint16(blockAlign));
    putU16(header, kBitsPerSample);
    header.append("data", 4);
    putU32(header, 0);  // filled in by finish()
    writeAt(0, header);
    // Unbuffered, so samples reach writeData() directly and none wait in Qt's buffer when finish()
    // reads m_dataBytes.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void KeltoWavWriter::finish() {
    if (m_fd < 0) return;
    QByteArray riff;
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples. With 1000
    // bytes of samples, 1036 goes to offset 4 and 1000 to offset 40.
    putU32(riff, quint32(36 + m_dataBytes));
    QByteArray data;
    putU32(data, quint32(m_dataBytes));
    const int fd = m_fd;
    QIODevice::close();
    try {
        writeAt(4, riff);
        writeAt(40, data);
        if (::fsync(fd) != 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot flush file"), m_path, errno);
    } catch (const FileSystemError&) {
        ::close(fd);
        // Marks the descriptor as closed, so neither the destructor nor a second finish() closes
        // it again.
        m_fd = -1;
        throw;
    }
    ::close(fd);
    m_fd = -1;
}

qint64 KeltoWavWriter::readData(char*, qint64) { return -1; }

qint64 KeltoWavWriter::writeData(const char* data, qint64 size) {
    try {
        writeAt(kHeaderBytes + m_dataBytes, QByteArray::fromRawData(data, size));
    } catch (const FileSystemError&) {
        setErrorString(QStringLiteral("Cannot write file"));
        return -1;
    }
    // Counted only after the whole block is written, so a block that fails partway is overwritten
    // by the next one.
    m_dataBytes += size;
    return size;
}

// pwrite may write less than asked, so the loop resumes: if 60 of 100 bytes went out, the other 40
// go to offset + 60. An interrupted call is repeated.
void KeltoWavWriter::writeAt(qint64 offset, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FileSystemError::fromErrno(QStringLiteral("Cannot write file"), m_path, errno);
        done += n;
    }
}

}  // namespace kelto
