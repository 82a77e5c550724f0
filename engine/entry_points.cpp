/*
 * Loads a shared library on first demand and turns exported names into callable entry points.
 * resolve() runs load() itself, and both leave their failure text in m_error.
 */
#include "engine/entry_points.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelto {

InterfaceLibrary::InterfaceLibrary(QString absolutePath) : m_path(std::move(absolutePath)) {}
InterfaceLibrary::~InterfaceLibrary() = default;  // stays mapped for the process's life

bool InterfaceLibrary::load() {
    // A failed load is not remembered, so the next call tries again. Success does not clear
    // m_error; read it only after a failure.
    if (m_library.isLoaded()) return true;
    if (!QFileInfo(m_path).isAbsolute()) {
        m_error = QStringLiteral("interface library path is not absolute: ") + m_path;
        return false;
    }
    m_library.setFileName(m_path);
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    return true;
}

EntryPoint InterfaceLibrary::resolve(const char* name) {
    if (!load()) return nullptr;
    auto fn = reinterpret_cast<EntryPoint>(m_library.resolve(name));
    if (!fn) m_error = m_library.errorString();
    return fn;
}

QString InterfaceLibrary::errorString() const { return m_error; }

QString InterfaceLibrary::defaultPath() {
    const QDir bin(QCoreApplication::applicationDirPath());
    // A program in /opt/k/bin gets /opt/k/lib/libApp.so.
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/libApp.so")));
}

}  // namespace kelto
