#pragma once

// An open file descriptor the tools close on every way out.

#include <unistd.h>

namespace kelto {

class KeltoDescriptor {
public:
    explicit KeltoDescriptor(int fd) : m_fd(fd) {}
    ~KeltoDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    KeltoDescriptor(const KeltoDescriptor&) = delete;
    KeltoDescriptor& operator=(const KeltoDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace kelto
