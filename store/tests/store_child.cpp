/*
 * Runs a program as a child process with pipes on its standard streams and talks to it in lines.
 * Whatever the child writes is gathered in one buffer per stream, both while sending and while
 * waiting, so that neither side gets stuck on a full pipe. readLine() hands out complete lines
 * from the output buffer, and finish() returns what was not taken. finish() closes the child's
 * input and reaps it; without that call the destructor ends the child.
 */
#include "store_child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelto::test {
namespace {

// Setting the descriptor to -1 makes a second call harmless and is how the other methods recognise
// a closed stream.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Makes one read and returns false once the stream has ended or failed, after closing it. An
// interrupted or empty read counts as still open. The static buffer keeps a megabyte off the stack
// but is shared by all calls, so two threads must not drain at once.
bool drain(int& fd, std::string& into) {
    static char chunk[1 << 20];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closeFd(fd);
    return false;
}

}  // namespace

std::string hexKey(char digit) { return std::string(64, digit); }

StoreChild::StoreChild(const std::string& folder, const char* program) {
    // Writing to a child that has exited must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Without O_CLOEXEC the child would inherit the write end of its own input and never see its
    // end. The copies made by dup2() below do not carry the flag and survive execve().
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe2 failed");
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Relative paths in requests then name files in this folder. A relative program path is
        // resolved from here too.
        if (chdir(folder.c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        char* argv[] = {const_cast<char*>(program), nullptr};
        execve(program, argv, environ);
        // Reached only if execve() failed. _exit() skips the exit handlers and stream buffers
        // copied from the test process.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    // Only the parent's ends become non-blocking; the child keeps ordinary blocking streams.
    fcntl(m_in, F_SETFL, O_NONBLOCK);
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    fcntl(m_err, F_SETFL, O_NONBLOCK);
}

StoreChild::~StoreChild() {
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    if (m_pid > 0) {
        int status;
        // Zero means the child is still running. It is then killed and waited for, so that no
        // zombie remains.
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
}

// A time-out or an interrupted poll still returns true; false means that both streams are closed
// or poll failed. Callers must watch their own deadline.
bool StoreChild::pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
    if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
    if (n == 0) return false;
    int ready = poll(fds, static_cast<nfds_t>(n), timeoutMs);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    for (int i = 0; i < n; ++i) {
        // A hang-up counts as an event as well, so that drain() reads the end of the stream and
        // closes it.
        if (!fds[i].revents) continue;
        if (fds[i].fd == m_out)
            drain(m_out, m_outBuffer);
        else
            drain(m_err, m_errBuffer);
    }
    return true;
}

bool StoreChild::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_in < 0) return false;
        pollfd fds[3];
        int n = 0;
        fds[n++] = {m_in, POLLOUT, 0};
        if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
        if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), 60000) <= 0 && errno != EINTR) return false;
        // Taking output while sending matters for long batches: the child could block on its full
        // output pipe and stop reading its input.
        for (int i = 1; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == m_out)
                drain(m_out, m_outBuffer);
            else
                drain(m_err, m_errBuffer);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            closeFd(m_in);
            return false;
        }
        if (fds[0].revents & POLLOUT) {
            ssize_t w = ::write(m_in, bytes.data(), bytes.size());
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                closeFd(m_in);
                return false;
            }
            // A non-blocking write may take only part of the bytes; the loop goes on with the
            // rest.
            bytes.remove_prefix(static_cast<std::size_t>(w));
        }
    }
    return true;
}

// A negative wait lasts until a line or the end of the output. An unfinished line is not returned
// but stays in the buffer.
std::optional<std::string> StoreChild::readLine(int waitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The search resumes where the last one stopped, so a long line arriving in pieces is not
        // scanned again from its start.
        std::size_t nl = m_outBuffer.find('\n', std::max(m_scanned, m_readAt));
        if (nl != std::string::npos) {
            std::string line = m_outBuffer.substr(m_readAt, nl - m_readAt);
            m_readAt = nl + 1;
            m_scanned = m_readAt;
            // Drop consumed replies now and then, not on every line.
            if (m_readAt > (1u << 20) && m_readAt * 2 > m_outBuffer.size()) {
                // More than half of the buffer is consumed here, so fewer bytes are moved than are
                // dropped. Both offsets must shift along with the text.
                m_outBuffer.erase(0, m_readAt);
                m_scanned -= m_readAt;
                m_readAt = 0;
            }
            return line;
        }
        m_scanned = m_outBuffer.size();
        if (m_out < 0) return std::nullopt;
        if (waitMs < 0) {
            pump(60000);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump(static_cast<int>(left.count()));
    }
}

std::string StoreChild::request(std::string_view line) {
    std::string bytes(line);
    bytes.push_back('\n');
    send(bytes);
    auto reply = readLine();
    // The placeholder is no JSON, so a child that has died shows up as a failed comparison instead
    // of a crash.
    return reply ? *reply : std::string("<no reply>");
}

void StoreChild::closeOutput() { closeFd(m_out); }

// Both streams are read to their end before waiting, as a child blocked on a full pipe would never
// exit. A child ended by a signal gives status -1.
StoreChild::Exit StoreChild::finish() {
    closeFd(m_in);
    while (m_out >= 0 || m_err >= 0) pump(60000);
    Exit exit;
    int status = 0;
    if (waitpid(m_pid, &status, 0) == m_pid) exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Tells the destructor that the child is already reaped, since its process id may be in use
    // again.
    m_pid = -1;
    exit.output = m_outBuffer.substr(m_readAt);
    exit.errors = std::move(m_errBuffer);
    return exit;
}

}  // namespace kelto::test
