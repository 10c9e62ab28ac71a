// Whether a display can be opened: a display server counts only when it
// answers, so that the windowing toolkit is never asked to open one that is
// not there (it ends the process then).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/Display.h"
#include "platform/tests/XDisplaySockets.h"

namespace {

// Sets the display variables for one case and puts the old ones back.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~DisplayEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    std::map<std::string, std::optional<std::string>> saved_;
};

bool ReadAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Answers one connection as an X server does: the client's setup request
// read, a successful setup reply (no screens) sent back, in the client's
// byte order (little-endian here).
// A client that never comes is given up after a deadline.
void AnswerOneXClient(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    unsigned char head[12];
    if (ReadAll(fd, head, sizeof head)) {
        const size_t nameLen = size_t(head[6] | head[7] << 8), dataLen = size_t(head[8] | head[9] << 8);
        std::string auth((nameLen + 3) / 4 * 4 + (dataLen + 3) / 4 * 4, '\0');
        if (auth.empty() || ReadAll(fd, auth.data(), auth.size())) {
            unsigned char reply[8 + 32] = {1, 0, 11, 0, 0, 0, 8, 0};
            unsigned char* more = reply + 8;
            more[8] = 0xff, more[9] = 0xff, more[10] = 0x1f;  // resource-id mask
            more[18] = 0xff, more[19] = 0xff;                 // maximum request length
            more[24] = 32, more[25] = 32;                     // scanline unit and pad
            more[26] = 8, more[27] = 255;                     // keycodes
            if (::write(fd, reply, sizeof reply) != ssize_t(sizeof reply)) {
            }
            char rest[64];
            while (::read(fd, rest, sizeof rest) > 0) {
            }
        }
    }
    ::close(fd);
}

TEST(Display, AServerCountsOnlyWhenItAnswers) {
    // A local X display nobody serves, and one a test server answers.
    int served = 0;
    const int listener = ListenAsXDisplay(&served);
    ASSERT_GE(listener, 0);
    const int stale = UnservedXDisplay();
    ASSERT_GE(stale, 0);
    char folder[] = "/tmp/display-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string wayland = std::string(folder) + "/wayland-test";
    const int compositor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, wayland.c_str(), wayland.size() + 1);
        ASSERT_EQ(::bind(compositor, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(compositor, 4), 0);
    }
    const std::string servedDisplay = ":" + std::to_string(served), staleDisplay = ":" + std::to_string(stale);

    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool available;
        bool asksTheXServer;
    } cases[] = {
        {"nothing set", {}, false, false},
        {"a stale DISPLAY", {{"DISPLAY", staleDisplay}}, false, false},
        {"a DISPLAY whose server answers", {{"DISPLAY", servedDisplay}}, true, true},
        {"the X platform chosen, its server gone", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", staleDisplay}}, false, false},
        {"the X platform chosen, its server there", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", servedDisplay}}, true, true},
        {"the offscreen platform", {{"QT_QPA_PLATFORM", "offscreen"}}, true, false},
        {"X first, offscreen as the fallback", {{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", staleDisplay}}, true, false},
        {"a stale Wayland socket", {{"WAYLAND_DISPLAY", std::string(folder) + "/gone"}}, false, false},
        {"a Wayland socket that answers", {{"WAYLAND_DISPLAY", wayland}}, true, false},
        {"a stale Wayland socket beside an X server", {{"WAYLAND_DISPLAY", std::string(folder) + "/gone"}, {"DISPLAY", servedDisplay}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread server;
        if (c.asksTheXServer) server = std::thread(AnswerOneXClient, listener);
        {
            DisplayEnvironment env(c.env);
            EXPECT_EQ(DisplayAvailable(), c.available);
        }
        if (server.joinable()) server.join();
    }
    ::close(listener);
    ::close(compositor);
    ::unlink(wayland.c_str());
    ::rmdir(folder);
}

}  // namespace
