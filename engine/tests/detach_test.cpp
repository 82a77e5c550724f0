#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <unistd.h>

#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Standard error of this process, caught in a file while it lives.
class CapturedStderr {
public:
    CapturedStderr() {
        EXPECT_TRUE(m_file.open());
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    QByteArray text() {
        restore();
        return test::readFile(m_file.fileName());
    }

private:
    void restore() {
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

QCoro::Task<int> afterSleep(bool fail, bool* done) {
    co_await sleepFor(100);
    *done = true;
    if (fail) throw StateError(QStringLiteral("went wrong"));
    co_return 1;
}

TEST(Detach, RunsTheTaskToItsEndAndWritesOnlyAFailure) {
    test::ScopedManualClock clock;
    CapturedStderr err;
    bool okDone = false;
    bool failedDone = false;
    detach(afterSleep(false, &okDone), QStringLiteral("Quiet work"));
    detach(afterSleep(true, &failedDone), QStringLiteral("Billing refresh"));
    EXPECT_FALSE(okDone || failedDone);
    clock->advance(100);
    EXPECT_TRUE(okDone && failedDone);
    EXPECT_EQ(err.text(), "Kelto Billing refresh failed: Bad state: went wrong\n");
}

}  // namespace
}  // namespace kelto
