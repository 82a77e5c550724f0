#pragma once

// Named entry points: the App library exports C functions that a host loads
// by absolute path and resolves by name, handing each an engine context.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace kelto {

class Messenger;
class PlatformViewRegistry;

struct EngineContext {
    Messenger* messenger = nullptr;
    PlatformViewRegistry* platformViews = nullptr;
    // The widget the interface builds itself in.
    QWidget* root = nullptr;
    QStringList arguments;
    // The folder the App library was loaded from.
    QString libraryFolder;
    // The engine shows the light appearance whatever the desktop's scheme
    // (the studio window).
    bool lightAppearance = false;
};

using EntryPoint = void (*)(EngineContext*);

inline constexpr const char* kMainEntryPoint = "keltoMain";
inline constexpr const char* kStudioEntryPoint = "jorvStudioMain";
inline constexpr const char* kApplicationEntryPoint = "jorvApplicationMain";

// The interface library, loaded once from an absolute path and kept loaded.
class InterfaceLibrary {
public:
    explicit InterfaceLibrary(QString absolutePath);
    ~InterfaceLibrary();

    bool load();
    // nullptr when the library lacks `name` (see errorString()).
    EntryPoint resolve(const char* name);
    QString errorString() const;
    const QString& path() const { return m_path; }

    // "<folder of the running program>/../lib/libApp.so".
    static QString defaultPath();

private:
    QString m_path;
    QLibrary m_library;
    QString m_error;
};

}  // namespace kelto

#define KELTO_ENTRY_POINT extern "C" __attribute__((visibility("default")))
