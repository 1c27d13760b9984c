/*
 * Checks SessionBus::mayExist against a table of environments, one case at a time. Each case
 * rebuilds a runtime folder named after the process id and may place a bound socket or a plain
 * file named bus in it. It then sets DBUS_SESSION_BUS_ADDRESS, DISPLAY and XDG_RUNTIME_DIR for
 * that case before asking. Only a real socket at that path counts as a bus found in the runtime
 * folder.
 */
#include "platform/SessionBus.h"

#include "ScopedEnv.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

// What to put at the runtime folder's bus path before asking: nothing, a bound Unix socket, or an
// ordinary file.
enum class BusFile { none, socket, regularFile };

// Where libdbus would look for a session bus, and whether one may be there: a socket named "bus" in
// the runtime folder counts, a plain file of that name does not.
TEST(SessionBus, MayExistWhereLibdbusWouldFindOne) {
    struct Case {
        const char* what;
        std::optional<std::string> address, display;
        BusFile busFile;
        bool expected;
    };
    const Case cases[] = {
        {"nothing at all", std::nullopt, std::nullopt, BusFile::none, false},
        {"an address in the environment", "unix:path=/nowhere", std::nullopt, BusFile::none, true},
        {"an X display to start one for", std::nullopt, ":0", BusFile::none, true},
        {"the runtime folder's socket", std::nullopt, std::nullopt, BusFile::socket, true},
        {"a plain file named bus", std::nullopt, std::nullopt, BusFile::regularFile, false},
    };
    const fs::path runtime = fs::temp_directory_path() / ("hv-session-bus-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing and recreating the folder for each case keeps a socket or file from one case
        // out of the next.
        fs::remove_all(runtime);
        fs::create_directories(runtime);
        const fs::path bus = runtime / "bus";
        int listener = -1;
        if (c.busFile == BusFile::socket) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // snprintf cuts the path to the fixed size of sun_path instead of writing past it.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", bus.c_str());
            // bind alone creates the socket file at that path; no listen is needed for it to show
            // up as a socket.
            ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        } else if (c.busFile == BusFile::regularFile) {
            std::ofstream(bus) << "not a socket";
        }
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address), display("DISPLAY", c.display),
            runtimeDir("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(SessionBus::mayExist(), c.expected);
        // Closing the socket leaves its file behind; the next case's remove_all clears it.
        if (listener >= 0)
            ::close(listener);
    }
    fs::remove_all(runtime);
}

} // namespace
} // namespace hv
