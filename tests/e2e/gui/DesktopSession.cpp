// A desktop session for the application under test, as a logout drives it: an X server (Xvfb) and a
// session manager speaking XSMP through libSM, the protocol the desktops' session managers speak.
// Started inside the client's namespaces like the drivers, it reports
//     {"event":"ready","display":":N","sessionManager":"local/...,unix/..."}
// With HV_DESKTOP_SCREEN=WIDTHxHEIGHT in its environment the X server's screen has that size (1024x768
// without), and with HV_DESKTOP_WINDOW_MANAGER=openbox that window manager runs on it, as on a user's
// desktop: windows get a title bar and frame, are placed and take the focus as there; "ready" comes
// once it manages the windows mapped on the screen.
// It takes one command per line:
//     logout   asks every client to save itself before a shutdown, as the desktops' session managers
//              do (SaveYourself: save both, shutdown, any interaction)
//     cancel   the user cancelled the logout (ShutdownCancelled)
//     die      the session ends (Die)
// Events: "registered" (a client joined), "saved" (its SaveYourselfDone, value = success),
// "closed" (a client left). The end of input ends the X server and the session.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

void report(const json& event) {
    std::cout << event.dump() << std::endl;
}

std::vector<SmsConn> clients;

Status registerClient(SmsConn conn, SmPointer, char* previousId) {
    std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    const Status accepted = SmsRegisterClientReply(conn, id ? id : const_cast<char*>("hv-test-client"));
    std::free(id);
    report({{"event", "registered"}});
    return accepted;
}

void interactRequest(SmsConn conn, SmPointer, int) {
    SmsInteract(conn);
}

void interactDone(SmsConn, SmPointer, Bool cancelShutdown) {
    report({{"event", "interactDone"}, {"value", cancelShutdown != 0}});
}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn conn, SmPointer) {
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn, SmPointer, Bool success) {
    report({{"event", "saved"}, {"value", success != 0}});
}

void closeConnection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    IceCloseConnection(SmsGetIceConnection(conn));
    SmsCleanUp(conn);
    std::erase(clients, conn);
    report({{"event", "closed"}});
}

void setProperties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer) {
    SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    *callbacks = {};
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    clients.push_back(conn);
    return 1;
}

// A client that goes away is a "closed" event, not the end of the session (libICE's default exits).
void ignoreIOError(IceConn) {}

// Only processes of this test reach the session's sockets (inside the client's namespaces).
Bool anyHost(char*) {
    return True;
}

// Xvfb on a display it picks itself; the display's name, or empty.
std::string startXServer(pid_t& pid, const std::string& screen) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    pid = ::fork();
    if (pid == 0) {
        // The X server goes with the session, however the session ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(ends[0]);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        const std::string fd = std::to_string(ends[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                 (screen + "x24").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string number;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ends[0]);
    return number.empty() ? std::string() : ":" + number;
}

pid_t startWindowManager(const std::string& display) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Standard output carries the session's events; what the window manager says goes to the log.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// A window manager that follows the freedesktop hints names itself on the root window.
bool windowManagerRuns(const std::string& display, std::chrono::seconds bound) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    bool runs = false;
    for (const auto end = std::chrono::steady_clock::now() + bound;
         !runs && std::chrono::steady_clock::now() < end;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            count > 0)
            runs = true;
        if (data)
            XFree(data);
        if (!runs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
    return runs;
}

// Openbox names itself on the root window before it handles map requests, and a window mapped in
// between is never shown: it stays unmapped where it asked to be, so the pointer clicks the root
// window beneath it. Windows are managed once a window of our own has been mapped by the window
// manager; a request it lost is made again.
bool windowsAreManaged(const std::string& display, std::chrono::seconds bound) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask;
    const Window probe = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 16, 16, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &attributes);
    using Clock = std::chrono::steady_clock;
    const auto left = [](Clock::time_point until) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    };
    bool mapped = false;
    for (const auto end = Clock::now() + bound; !mapped && left(end) > 0;) {
        XMapWindow(x, probe);
        XFlush(x);
        const auto askAgain = std::min(end, Clock::now() + std::chrono::milliseconds(500));
        while (!mapped && left(askAgain) > 0) {
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            if (!XPending(x))
                ::poll(&fd, 1, static_cast<int>(left(askAgain)));
            while (!mapped && XPending(x)) {
                XEvent event;
                XNextEvent(x, &event);
                mapped = event.type == MapNotify;
            }
        }
    }
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return mapped;
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    IceSetIOErrorHandler(ignoreIOError);
    const char* screenSize = std::getenv("HV_DESKTOP_SCREEN");
    const std::string screen = screenSize && *screenSize ? screenSize : "1024x768";
    const char* manager = std::getenv("HV_DESKTOP_WINDOW_MANAGER");
    const bool withWindowManager = manager && std::string(manager) == "openbox";
    pid_t xserver = -1;
    const std::string display = startXServer(xserver, screen);
    if (display.empty()) {
        report({{"event", "failed"}, {"value", "Xvfb did not start"}});
        return 1;
    }
    pid_t windowManager = -1;
    if (withWindowManager) {
        windowManager = startWindowManager(display);
        // Within the bound the session's starter waits for "ready" (30 s), so that it hears why.
        if (!windowManagerRuns(display, std::chrono::seconds(10)) ||
            !windowsAreManaged(display, std::chrono::seconds(10))) {
            report({{"event", "failed"}, {"value", "the window manager did not start"}});
            ::kill(windowManager, SIGTERM);
            ::kill(xserver, SIGTERM);
            return 1;
        }
    }
    char error[256] = "";
    int listenCount = 0;
    IceListenObj* listening = nullptr;
    if (!SmsInitialize("halvern-tests", "1.0", newClient, nullptr, anyHost, sizeof error, error) ||
        !IceListenForConnections(&listenCount, &listening, sizeof error, error)) {
        report({{"event", "failed"}, {"value", std::string("session manager: ") + error}});
        ::kill(xserver, SIGTERM);
        return 1;
    }
    for (int i = 0; i < listenCount; ++i)
        IceSetHostBasedAuthProc(listening[i], anyHost);
    char* ids = IceComposeNetworkIdList(listenCount, listening);
    report({{"event", "ready"}, {"display", display}, {"sessionManager", ids}});
    std::free(ids);

    std::vector<IceConn> connections;
    std::string line;
    for (bool running = true; running;) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listening[i]), POLLIN, 0});
        for (IceConn c : connections)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (i <= static_cast<std::size_t>(listenCount)) {
                IceAcceptStatus status;
                if (IceConn c = IceAcceptConnection(listening[i - 1], &status);
                    c && status == IceAcceptSuccess)
                    connections.push_back(c);
                continue;
            }
            IceConn c = connections[i - 1 - listenCount];
            const IceProcessMessagesStatus status = IceProcessMessages(c, nullptr, nullptr);
            if (status == IceProcessMessagesSuccess)
                continue;
            // Closed: closeConnection() already let it go. Broken: it goes here.
            if (status == IceProcessMessagesIOError) {
                std::erase_if(clients, [c](SmsConn client) {
                    if (SmsGetIceConnection(client) != c)
                        return false;
                    SmsCleanUp(client);
                    return true;
                });
                IceSetShutdownNegotiation(c, False);
                IceCloseConnection(c);
                report({{"event", "closed"}});
            }
            std::erase(connections, c);
            break; // the positions of the rest changed
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
            const std::string command = line.substr(0, end);
            for (SmsConn client : clients) {
                if (command == "logout")
                    SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
                else if (command == "cancel")
                    SmsShutdownCancelled(client);
                else if (command == "die")
                    SmsDie(client);
            }
            report({{"event", "done"}, {"command", command}, {"ok", true}});
        }
    }
    if (windowManager > 0) {
        ::kill(windowManager, SIGTERM);
        ::waitpid(windowManager, nullptr, 0);
    }
    ::kill(xserver, SIGTERM);
    ::waitpid(xserver, nullptr, 0);
    return 0;
}
