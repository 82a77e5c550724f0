#pragma once

// The per-run copy of a configuration handed to the agent runtime: "mcp.json"
// in a private temporary folder, removed when the run, probe or catalog
// refresh ends.

#include <QCoroTask>
#include <QString>

#include <functional>

#include "app/extensions/mcp_configuration.h"

namespace kelto {

class McpSnapshot {
public:
    // What creation does to the file system, replaceable in tests.
    struct Environment {
        // Where the folder is made; empty: the system's temporary folder.
        QString temporaryRoot;
        // Gives `path` the mode; false when that failed. Empty: chmod(2).
        std::function<bool(const QString& path, int mode)> protect;
    };

    static constexpr const char* kFolderPrefix = "kelto-mcp-flutter-";

    // Throws McpFailure "无法保护临时工具配置。" when the folder or the file
    // cannot be made private, or FileSystemError; in both cases the folder
    // is gone again.
    static QCoro::Task<McpSnapshot> create(const McpConfiguration& configuration);
    static QCoro::Task<McpSnapshot> create(McpConfiguration configuration, Environment environment);

    const QString& directory() const { return m_directory; }
    const QString& path() const { return m_path; }

    // Removes the folder and everything in it; nothing to do when it is gone.
    QCoro::Task<void> close() const;
    // The same, on the calling thread.
    static void removeFolder(const QString& directory);

private:
    McpSnapshot(QString directory, QString path) : m_directory(std::move(directory)), m_path(std::move(path)) {}
    static McpSnapshot write(const QByteArray& bytes, const Environment& environment);
    static QCoro::Task<void> removeOnWorker(QString directory);

    QString m_directory;
    QString m_path;
};

}  // namespace kelto
