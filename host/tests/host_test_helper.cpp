// A second process for the host's tests: holds the instance lease, talks to
// the keychain channels through a platform host of its own, or opens and
// closes a main window. Prints no secrets: a read is compared here, Jorv keys
// leave only as a digest.

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include "engine/testing/test_support.h"
#include "host/kelto_platform_host.h"
#include "host/main_flutter_window.h"
#include "host/keychain_backend.h"
#include "engine/serial_queue.h"
#include "tools/kelto_instance_lease.h"

using namespace kelto;

namespace {

// Opens a main window, moves it and closes it, which saves its frame when
// there is anywhere to save it.
int openAndCloseWindow(int argc, char** argv) {
    // A window needs a full QApplication, whereas the other commands get by with QCoreApplication.
    QApplication app(argc, argv);
    // The path names no real library, so the window is opened without an application to load.
    MainFlutterWindow window(QStringLiteral("/nonexistent/libApp.so"));
    window.awakeFromNib();
    window.show();
    window.move(window.pos() + QPoint(20, 20));
    window.close();
    return 0;
}

}  // namespace

// The first argument picks the command and the exit code carries the result: 0 for success, 1 for
// an unknown command or an unexpected exception, 2 for a lease that was refused, 3 for a read that
// did not match, 4 for a failure from a channel and 5 for faults on a locked keychain.
int main(int argc, char** argv) try {
    // Decided from the raw arguments, before the QCoreApplication below exists, because a process
    // can have only one application object.
    if (argc == 2 && std::string(argv[1]) == "window") return openAndCloseWindow(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "lease") {
        try {
            // The lease is a local variable, so it is held until the command returns, which
            // happens once the input ends or delivers a line.
            auto lease = KeltoInstanceLease::acquire(args[1]);
            std::printf("held\n");
            // Output to a pipe is buffered; without the flush the waiting test would not see
            // "held" while this process blocks on its input.
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);  // until the test closes our input
            return 0;
        } catch (const Failure&) {
            return 2;
        }
    }
    // Declared before the host, which keeps a pointer to it, and therefore destroyed after it.
    Messenger messenger;
    KeltoPlatformHost host(&messenger, nullptr, nullptr);
    try {
        if (args.size() == 3 && args[0] == "write") {
            Json a = {{"key", args[1].toStdString()}, {"value", args[2].toStdString()}};
            test::await(messenger.send(ChannelSide::Interface, "wendrix/credentials", "write", a));
            return 0;
        }
        if (args.size() == 3 && args[0] == "read") {
            // Asks for a read without a prompt, since nobody is there to answer one.
            Json a = {{"key", args[1].toStdString()}, {"interactive", false}};
            const Json v = test::await(messenger.send(ChannelSide::Interface, "wendrix/credentials", "read", a));
            // Anything but the expected string, null included, gives 3, and the value found is not
            // printed.
            return v.is_string() && v.get<std::string>() == args[2].toStdString() ? 0 : 3;
        }
        if (args.size() == 1 && args[0] == "locked") {
            // Exit 0 when every non-prompting call on a locked keychain fails at once.
            test::await(messenger.send(ChannelSide::Interface, "wendrix/credentials", "write",
                                       {{"key", "account_session"}, {"value", "locked-canary"}}));
            // Locks the keychain only after the write above has completed, and on the credential
            // queue, so that it takes its turn with the host's own keychain work. The cast
            // requires the system keychain to be a SecretServiceKeychain.
            test::await(KeltoPlatformHost::credentialQueue().run([] {
                static_cast<SecretServiceKeychain*>(KeltoPlatformHost::systemKeychain().get())->lockDefaultCollection();
                return 0;
            }));
            const std::string mcp = "mcp_" + std::string(64, 'e');
            struct Call {
                const char* channel;
                const char* method;
                Json args;
                Json details;
            };
            // Each call has to fail with "keychain_unavailable". The credentials channel also
            // passes on -25308 as details, whereas the Jorv channel gives null, so the details are
            // compared for each call.
            const Call calls[] = {
                {"wendrix/credentials", "read", {{"key", "account_session"}, {"interactive", false}}, -25308},
                {"wendrix/credentials", "read", {{"key", mcp}}, -25308},
                {"wendrix/credentials",
                 "compareAndWrite",
                 {{"key", mcp}, {"expected", nullptr}, {"value", "v"}},
                 -25308},
                {"kelto/jorv_keys", "readOrCreate", {{"scope", std::string(64, 'b')}}, nullptr},
            };
            QElapsedTimer t;
            t.start();
            int faults = 0;
            for (const auto& c : calls) {
                try {
                    test::await(messenger.send(ChannelSide::Interface, c.channel, c.method, c.args));
                    // An answer is a fault here, and the loop goes on so that one run reports
                    // every call that went wrong.
                    std::fprintf(stderr, "%s %s answered on a locked keychain\n", c.channel, c.method);
                    ++faults;
                } catch (const ChannelError& e) {
                    if (e.code() != "keychain_unavailable" || e.details() != c.details) {
                        std::fprintf(stderr, "%s %s: %s\n", c.channel, c.method, qPrintable(e.code()));
                        ++faults;
                    }
                }
            }
            // The limit covers all calls together: five seconds in total, so a call that sat
            // waiting for a prompt is a fault even if it failed with the right code in the end.
            if (t.elapsed() > 5000) ++faults;
            return faults == 0 ? 0 : 5;
        }
        if (args.size() == 2 && args[0] == "jorv") {
            Json a = {{"scope", args[1].toStdString()}};
            const Json v = test::await(messenger.send(ChannelSide::Interface, "kelto/jorv_keys", "readOrCreate", a));
            // The digest covers key and device id together, so two runs print the same line only
            // if both values were kept. The separator marks where one ends and the other begins.
            const std::string both = v["key"].get<std::string>() + "|" + v["deviceId"].get<std::string>();
            std::printf("%s\n", QCryptographicHash::hash(QByteArray::fromStdString(both), QCryptographicHash::Sha256)
                                    .toHex()
                                    .constData());
            return 0;
        }
    } catch (const Failure& f) {
        // Only the code is printed.
        std::fprintf(stderr, "failed: %s\n", qPrintable(f.code()));
        return 4;
    }
    // Reached when no command matches, either by its name or by its number of arguments.
    return 1;
} catch (const std::exception& failure) {
    // Anything else ends the helper with its message rather than an abort.
    std::fprintf(stderr, "host_test_helper: %s\n", failure.what());
    return 1;
}
