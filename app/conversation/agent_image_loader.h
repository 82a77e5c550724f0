#pragma once

// Images in files the agent names (generated charts, screenshots): read only
// as regular files of at most 64 MiB, opened without blocking (a FIFO would
// hang the reader), and decoded off the interface thread at the size they
// are shown at.

#include <QImage>
#include <QSize>
#include <QString>

#include <QCoroTask>

namespace kelto {

struct AgentImage {
    // "missing", "not_a_file", "too_large", "unreadable", "not_an_image";
    // empty on success.
    QString error;
    QImage image;
    QSize sourceSize;  // the image's own size, when known
    bool ok() const { return error.isEmpty(); }
};

constexpr qint64 kMaxAgentImageBytes = 64LL * 1024 * 1024;

// Reads and decodes `path` here and now (call it on a worker); `shownSize`
// (when valid) bounds the decoded size, keeping the aspect ratio.
AgentImage readAgentImage(const QString& path, QSize shownSize = {});
// The same on the thread pool.
QCoro::Task<AgentImage> loadAgentImage(QString path, QSize shownSize = {});

}  // namespace kelto
