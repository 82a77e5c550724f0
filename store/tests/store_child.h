#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelto::test {

// A cryptstore process driven over its standard streams.
class StoreChild {
public:
    // Starts the program with `folder` as its current directory.
    explicit StoreChild(const std::string& folder, const char* program = CRYPTSTORE_PROGRAM);
    ~StoreChild();
    StoreChild(const StoreChild&) = delete;
    StoreChild& operator=(const StoreChild&) = delete;

    // Writes bytes to the child's input while collecting its output, so a
    // large request cannot deadlock against a large reply. False when the
    // child stopped reading (it exited).
    bool send(std::string_view bytes);
    // The next reply line without its newline, or nothing at the end of
    // output or, with waitMs, when none came within that many milliseconds.
    std::optional<std::string> readLine(int waitMs = -1);
    // Sends one line (a newline is added) and returns its reply.
    std::string request(std::string_view line);

    struct Exit {
        int status = -1;     // exit status, or -1 when killed by a signal
        std::string output;  // what was written after the last line read
        std::string errors;  // everything written to standard error
    };
    // Stops reading the child's output, as a client that went away would.
    void closeOutput();
    // Closes the input, collects the remaining output and waits for the exit.
    Exit finish();

private:
    bool pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuffer;
    std::size_t m_readAt = 0;   // start of the first reply not yet read
    std::size_t m_scanned = 0;  // bytes of m_outBuffer known to hold no newline
    std::string m_errBuffer;
};

// 64 hexadecimal digits.
std::string hexKey(char digit = 'a');

}  // namespace kelto::test
