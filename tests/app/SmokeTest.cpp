// The program itself, started as a user starts it: on a display of its own
// (Xvfb), its first frame taken as a screenshot and probed, then its window
// closed as a window manager closes it.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XDisplay.h"
#include "platform/ProcessRunner.h"
#include "tests/TempDir.h"
#include "ui/ScreenShots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A child process of the test, killed when the test leaves it running.
class Child {
public:
    // Runs argv in `cwd` with `env` added to the test's environment;
    // `keepFd` stays open in the child.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const fs::path& cwd = {}, int keepFd = -1) {
        _pid = ::fork();
        if (_pid != 0) return;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        if (keepFd != 1) ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        (void)keepFd;
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ~Child() {
        if (_pid > 0 && !_status) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    // The exit status once it ended within the limit.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!_status) {
            int status = 0;
            const pid_t done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _status = status;
                break;
            }
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return _status;
    }
    bool running() { return !wait(0ms); }
    void stop() {
        if (_pid > 0 && !_status) ::kill(_pid, SIGTERM);
        if (!wait(5s)) ::kill(_pid, SIGKILL), wait(5s);
    }

private:
    pid_t _pid = -1;
    std::optional<int> _status;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"logs", "db"})
            fs::create_directories(dir.path() / folder);
    }
    std::string mainLog() const { return readText(dir.path() / "logs" / "tvk.log"); }

    TempDir dir;
};

// The main menu's panel behind the logo, in palette colour 2, beside the
// rotor angle's dial.
constexpr unsigned long kPanel = 0xF1F1F2;
constexpr int kPanelX = 1000, kPanelY = 250;

TEST_F(SmokeTest, ProgramShowsItsFirstFrameOnARealDisplayAndClosingItExitsWith33) {
    if (!onPath("Xvfb") || !onPath("import")) GTEST_SKIP() << "Xvfb or import missing";

    // A display of the test's own: Xvfb writes its number into the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Child xvfb({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset"},
               {}, {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    const std::string displayName = ":" + number;

    auto display = testing_app::XDisplay::open(displayName);
    ASSERT_NE(display, nullptr);
    // The X driver's libraries are loaded and unloaded at run time, so the
    // leak checker cannot name what they keep; the program's own paths are
    // leak-checked in the main window tests on the dummy driver.
    Child tvk({TVK_PROGRAM, "-d"},
              {"DISPLAY=" + displayName, "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software",
               "ASAN_OPTIONS=detect_leaks=0"},
              dir.path());

    // The window appears, and then its first frame.
    unsigned long window = 0;
    const auto end = Clock::now() + 60s;
    while (!(window = display->findProgramWindow()) && Clock::now() < end && tvk.running())
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(window, 0u) << mainLog();
    while (display->rootPixel(kPanelX, kPanelY) != kPanel && Clock::now() < end)
        std::this_thread::sleep_for(50ms);

    const fs::path shot = testing_ui::screenFolder() / "smoke-tvk-first-frame.png";
    platform::ProcessRequest request;
    request.argv = {"import", "-display", displayName, "-window", "root", shot.string()};
    request.timeLimit = 30s;
    const platform::ProcessResult taken = platform::systemProcessRunner().run(request);
    ASSERT_TRUE(taken.succeeded()) << platform::describe(taken);
    cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 1280);
    EXPECT_EQ(cairo_image_surface_get_height(png), 1024);
    cairo_surface_flush(png);
    const auto* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(5, 600), 0xFFFFFFu) << "the white background";
    EXPECT_EQ(pixel(kPanelX, kPanelY), kPanel) << "the panel";
    // The title and the About text are written in black on white.
    auto darkIn = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if ((pixel(x, y) & 0xFF) < 0x40) return true;
        return false;
    };
    EXPECT_TRUE(darkIn(300, 4, 980, 44)) << "the title";
    // The About text at the bottom left, clear of the balanced count on the right.
    EXPECT_TRUE(darkIn(38, 912, 600, 1000)) << "the About text";
    cairo_surface_destroy(png);

    display->closeWindow(window);
    const std::optional<int> status = tvk.wait(30s);
    display.reset();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 33);
    const std::string log = mainLog();
    EXPECT_NE(log.find("Application start: 4.367 17.12.2020"), std::string::npos) << log;
    EXPECT_NE(log.find("Command line: -d\r\n"), std::string::npos) << log;
    EXPECT_NE(log.rfind("Application finish: 33\r\n"), std::string::npos) << log;
    xvfb.stop();
}

TEST_F(SmokeTest, NoWindowEndsTheProgramWith10) {
    Child tvk({TVK_PROGRAM}, {"SDL_VIDEODRIVER=none-such"}, dir.path());
    const std::optional<int> status = tvk.wait(30s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 10);
    const std::string log = mainLog();
    EXPECT_NE(log.find("Can't create window, error: "), std::string::npos) << log;
    EXPECT_NE(log.find("Application finish: 10\r\n"), std::string::npos) << log;
}

}  // namespace
