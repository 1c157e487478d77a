// A real print job through CUPS: the test starts a scheduler of its own from a
// temporary folder, on a free local port, with a queue whose backend keeps
// each job's bytes; the system's printing is never touched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "PdfTools.h"
#include "documents/CupsPrintSink.h"
#include "documents/WinDoc.h"
#include "platform/Files.h"

extern char** environ;

using doctest::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kQueue = "Capture";
// Bounds two separate waits: the one for the scheduler to accept connections and the one for a job
// to complete.
constexpr auto kWait = std::chrono::seconds(20);

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. The
// socket is closed again, so the result is only a number that nothing holds until the caller's
// server binds it. Any failed step leaves 0.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Probes by connecting. On the loopback address a port without a listener refuses at once, so the
// call is cheap enough to repeat in a polling loop.
bool listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The scheduler, its configuration and the captured jobs, in one folder.
class PrivateCups {
public:
    // The body runs before the members are destroyed, so the scheduler has ended by the time its
    // folder object goes.
    ~PrivateCups() { stop(); }

    // Empty when the scheduler runs, else why it does not.
    std::string start() {
        if (access(kCupsd, X_OK) != 0)
            return std::string(kCupsd) + " is not installed (package cups-daemon)";
        // Readable is enough here: the backend is copied below and the copy gets its own execute
        // permission.
        if (access(TVK_CUPS_BACKEND, R_OK) != 0)
            return std::string("the capture backend is missing: ") + TVK_CUPS_BACKEND;
        _port = freePort();
        if (_port == 0) return "no free local port";
        // cupsd refuses root as its user: as root the jobs run as lp.
        std::string userName, groupName;
        uid_t uid = getuid();
        gid_t gid = getgid();
        // Both branches must end with a user and a group name, because cups-files.conf takes
        // names, and with the matching ids for the chown below.
        if (uid == 0) {
            passwd* lp = getpwnam("lp");
            if (!lp) return "running as root without a user lp";
            userName = "lp";
            struct group* lpGroup = getgrgid(lp->pw_gid);
            groupName = lpGroup ? lpGroup->gr_name : "lp";
            uid = lp->pw_uid;
            gid = lp->pw_gid;
        } else {
            passwd* me = getpwuid(uid);
            struct group* mine = getgrgid(gid);
            if (!me || !mine) return "the current user has no name";
            userName = me->pw_name;
            groupName = mine->gr_name;
        }

        const fs::path& root = _dir.path();
        // As root the jobs run as lp, who must be able to enter a folder that root created.
        fs::permissions(root, fs::perms(0755));
        fs::path bin = root / "bin";
        fs::create_directories(bin / "backend");
        // Filters and the other helpers are the installed ones, through links. The backend folder
        // is a real directory instead and holds nothing but the capture backend, so no queue here
        // can reach a real device.
        for (const char* part : {"filter", "daemon", "cgi-bin", "driver", "monitor", "notifier"})
            fs::create_symlink(fs::path("/usr/lib/cups") / part, bin / part);
        fs::copy_file(TVK_CUPS_BACKEND, bin / "backend" / "capture");
        fs::permissions(bin / "backend" / "capture", fs::perms(0755));
        for (const char* part : {"spool", "cache", "state", "tmp", "log", "out"}) {
            fs::create_directories(root / part);
            // For an ordinary user the ids are the user's own and this changes nothing; as root it
            // gives lp the right to write the spool, the logs and the captured jobs.
            if (chown((root / part).c_str(), uid, gid) != 0)
                return "cannot hand the scheduler's folders to its user";
        }
        _out = root / "out";

        std::string port = std::to_string(_port);
        // Listens on the loopback address only. Without authentication and with a policy that
        // denies nothing, lpadmin and cupsdisable work without asking for a password.
        platform::replaceFile(root / "cupsd.conf",
                              "Listen 127.0.0.1:" + port +
                                  "\nDefaultAuthType None\nWebInterface No\nLogLevel info\n"
                                  "<Location />\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
                                  "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n"
                                  "</Policy>\n");
        std::string r = root.string();
        // Every path the scheduler writes to lies in the private folder; only DataDir points at
        // the installed, shared data. ServerBin is the folder of links built above.
        platform::replaceFile(root / "cups-files.conf",
                              "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nCacheDir " + r +
                                  "/cache\nStateDir " + r + "/state\nTempDir " + r +
                                  "/tmp\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                                  "/log/error_log\nPageLog " + r +
                                  "/log/page_log\nDataDir /usr/share/cups\nServerBin " + r +
                                  "/bin\nUser " + userName + "\nGroup " + groupName + "\n");

        // Every CUPS client of this process, and the tools it runs, talk to
        // this scheduler only; no user or system default gets in the way.
        std::string server = "127.0.0.1:" + port;
        setenv("CUPS_SERVER", server.c_str(), 1);
        // The CUPS tools read a user's saved default printer from below HOME, so that moves to the
        // private folder too.
        setenv("HOME", r.c_str(), 1);
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        // The variable above reaches the tools started as child processes; this call sets the
        // server for the CUPS library inside this process.
        cupsSetServer(server.c_str());

        std::string conf = (root / "cupsd.conf").string();
        std::string files = (root / "cups-files.conf").string();
        // With -f the scheduler stays in the foreground, so _pid remains the process to wait for
        // and to signal. The array points into conf and files, which must live until the spawn,
        // and ends with a null as exec requires.
        std::vector<char*> argv = {const_cast<char*>(kCupsd),
                                   const_cast<char*>("-f"),
                                   const_cast<char*>("-c"),
                                   conf.data(),
                                   const_cast<char*>("-s"),
                                   files.data(),
                                   nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&_pid, kCupsd, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number instead of setting errno. _pid goes back to 0,
        // since its value is unspecified after a failure and stop() would signal it.
        if (rc != 0) {
            _pid = 0;
            return "cupsd could not be started";
        }
        auto until = std::chrono::steady_clock::now() + kWait;
        while (!listening(_port)) {
            int status = 0;
            // Without blocking, this notices a scheduler that has ended already, for instance over
            // its configuration. The process is then reaped, so _pid is cleared to keep stop()
            // from signalling a number that may belong to another process.
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                return "cupsd ended at once: " + errorLog();
            }
            // _pid is kept here: the scheduler still runs, and the destructor ends it.
            if (std::chrono::steady_clock::now() > until)
                return "cupsd does not answer: " + errorLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    // The queue that keeps each job's bytes, made the scheduler's default,
    // with this default paper.
    bool addCaptureQueue(const std::string& media = "iso_a4_210x297mm") {
        // After -p, the option -E enables the queue and makes it accept jobs. The part after
        // "capture:" is the folder in which the tests look for the captured files. The second
        // command makes the queue the default and runs only if the first succeeded.
        return doctest::runTool({"lpadmin", "-p", kQueue, "-E", "-v", "capture:" + _out.string(),
                                 "-o", "media-default=" + media})
                       .status == 0 &&
               doctest::runTool({"lpadmin", "-d", kQueue}).status == 0;
    }

    const fs::path& out() const { return _out; }

    std::string errorLog() const {
        return platform::readFile(_dir.path() / "log" / "error_log").value_or("(no error log)");
    }

    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            // Blocks until the scheduler has gone, which also reaps it, so nothing writes into the
            // folder any more and no zombie stays behind.
            waitpid(_pid, nullptr, 0);
        }
        _pid = 0;
    }

private:
    TempDir _dir;
    fs::path _out;
    int _port = 0;
    pid_t _pid = 0;
};

// The completed job of this user on the queue, with its title; id 0 when it
// has not completed within the wait.
std::pair<int, std::string> completedJob() {
    // Polls every 50 ms. A failed query gives a negative count, so the loop over the jobs does
    // nothing and the next round asks again.
    auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        cups_job_t* jobs = nullptr;
        int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 1, CUPS_WHICHJOBS_COMPLETED);
        // CUPS also lists cancelled and aborted jobs as completed ones, hence the check of each
        // job's own state.
        for (int i = 0; i < count; ++i)
            if (jobs[i].state == IPP_JSTATE_COMPLETED) {
                // Copies the title before the list is freed, since the string belongs to the list.
                std::pair<int, std::string> job{jobs[i].id, jobs[i].title ? jobs[i].title : ""};
                cupsFreeJobs(count, jobs);
                return job;
            }
        cupsFreeJobs(count, jobs);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {0, {}};
}

TEST(CupsPrintTest, PrintsOnePageThroughTheDefaultDestination) {
    PrivateCups cups;
    std::string why = cups.start();
    // A machine without a usable cupsd skips the test; from here on, each failure is a real one.
    if (!why.empty()) GTEST_SKIP() << "no private print scheduler here: " << why;

    // No queue yet: there is no default printer and nothing opens.
    {
        WinDoc doc;
        EXPECT_FALSE(doc.begin());
    }

    ASSERT_TRUE(cups.addCaptureQueue()) << cups.errorLog();
    auto sink = std::make_shared<documents::CupsPrintSink>();
    EXPECT_EQ(sink->defaultDestination(), kQueue);
    std::optional<documents::PrintMedia> media = sink->media(kQueue);
    ASSERT_TRUE(media) << sink->lastError();
    // Points of 1/72 inch: 210 / 25.4 × 72 = 595.28 and 297 / 25.4 × 72 = 841.89.
    EXPECT_NEAR(media->width, 595.28, 0.01) << "A4, as the queue's default media";
    EXPECT_NEAR(media->length, 841.89, 0.01);

    {
        WinDoc doc(nullptr, sink);
        ASSERT_TRUE(doc.begin()) << sink->lastError();
        doc.drawText(46, 74, 500, 38, L"Протокол балансировки", 1, 33, Doc::kAlignLeft);
        doc.drawText(46, 164, 98.5f, 16, L"Станок:", 0, 12, Doc::kAlignLeft);
        ASSERT_TRUE(doc.end()) << sink->lastError();
    }

    auto [id, title] = completedJob();
    ASSERT_NE(id, 0) << "the job did not complete: " << cups.errorLog();
    // The title is checked twice: as the scheduler lists it, and below as the backend received it
    // and stored it next to the job's bytes.
    EXPECT_EQ(title, "Протокол");
    fs::path captured = cups.out() / ("job-" + std::to_string(id) + ".out");
    ASSERT_TRUE(platform::fileExists(captured)) << cups.errorLog();
    EXPECT_EQ(
        platform::readFile(cups.out() / ("job-" + std::to_string(id) + ".title")).value_or(""),
        "Протокол");
    std::string text = doctest::pdfText(captured);
    EXPECT_NE(text.find("Протокол балансировки"), std::string::npos) << text;
    EXPECT_NE(text.find("Станок:"), std::string::npos) << text;
    EXPECT_EQ(doctest::pdfInfo(captured, "Pages"), "1");
}

// A queue whose default paper is US Letter: the pages are fitted to it, so
// that the footer (the lowest text of every protocol page) stays on the
// paper, and the job's pages are Letter pages.
TEST(CupsPrintTest, LetterQueueKeepsTheFooterOnThePaper) {
    PrivateCups cups;
    std::string why = cups.start();
    if (!why.empty()) GTEST_SKIP() << "no private print scheduler here: " << why;
    ASSERT_TRUE(cups.addCaptureQueue("na_letter_8.5x11in")) << cups.errorLog();
    auto sink = std::make_shared<documents::CupsPrintSink>();
    std::optional<documents::PrintMedia> media = sink->media(kQueue);
    ASSERT_TRUE(media) << sink->lastError();
    // In points, 8.5 × 72 = 612 and 11 × 72 = 792.
    EXPECT_NEAR(media->width, 612, 0.01);
    EXPECT_NEAR(media->length, 792, 0.01);
    {
        WinDoc doc(nullptr, sink);
        ASSERT_TRUE(doc.begin()) << sink->lastError();
        // Laid out for A4, the footer would miss a Letter page of 792 points: the first line spans
        // 790 to 802 and the second begins at 802. The checks at the end therefore hold only if
        // the page was scaled to the paper.
        doc.drawText(46, 790, 120, 12, L"Номер протокола: 36930", 1, 9, Doc::kAlignLeft);
        doc.drawText(46 + 450, 802, 120, 12, L"Всего страниц: 7", 1, 9, Doc::kAlignLeft);
        ASSERT_TRUE(doc.end()) << sink->lastError();
    }
    auto [id, title] = completedJob();
    ASSERT_NE(id, 0) << "the job did not complete: " << cups.errorLog();
    fs::path captured = cups.out() / ("job-" + std::to_string(id) + ".out");
    EXPECT_EQ(doctest::pdfInfo(captured, "Page size"), "612 x 792 pts (letter)");
    std::vector<doctest::Word> words = doctest::pdfWords(captured);
    // One word from each of the two footer lines, as the extracted text comes word by word. yMax
    // is the lower edge and xMax the right one.
    for (const char* word : {"протокола:", "страниц:"}) {
        doctest::Word w = doctest::findWord(words, word);
        EXPECT_LT(w.yMax, 792) << word;
        EXPECT_LT(w.xMax, 612) << word;
    }
}

// A stopped queue takes the job and keeps it: the print is no failure, but
// the document says that the job waits.
TEST(CupsPrintTest, StoppedQueueTellsThatTheJobWaits) {
    PrivateCups cups;
    std::string why = cups.start();
    if (!why.empty()) GTEST_SKIP() << "no private print scheduler here: " << why;
    ASSERT_TRUE(cups.addCaptureQueue()) << cups.errorLog();
    auto sink = std::make_shared<documents::CupsPrintSink>();
    {
        WinDoc doc(nullptr, sink);
        ASSERT_TRUE(doc.begin()) << sink->lastError();
        doc.drawText(46, 74, 500, 38, L"Протокол", 1, 33, Doc::kAlignLeft);
        ASSERT_TRUE(doc.end()) << sink->lastError();
        // The counterpart to the check at the end: on a running queue the same document must not
        // report a waiting job.
        EXPECT_FALSE(doc.jobWaits());
    }
    // cupsdisable stops the printing but not the accepting of jobs, which is the state this test
    // needs; a queue that rejects jobs would make the print fail.
    ASSERT_EQ(doctest::runTool({"cupsdisable", kQueue}).status, 0) << cups.errorLog();
    WinDoc doc(nullptr, sink);
    ASSERT_TRUE(doc.begin()) << sink->lastError();
    doc.drawText(46, 74, 500, 38, L"Протокол", 1, 33, Doc::kAlignLeft);
    EXPECT_TRUE(doc.end()) << sink->lastError();
    EXPECT_TRUE(doc.jobWaits());
}

// A local port that accepts connections and never answers: the kernel
// completes the handshake of a listening socket that nobody serves.
class SilentServer {
public:
    SilentServer() {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is taken over only when all three steps succeeded, so a failure leaves 0, which
        // the test asserts against. Since accept is never called, clients get connected but never
        // read a byte.
        if (bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(_fd, 8) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            _port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(_fd); }
    // A copy would close the same descriptor a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

// Points this process and its child tools at a server, as PrivateCups::start does, but leaves HOME
// alone.
void useServer(const std::string& server) {
    setenv("CUPS_SERVER", server.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    cupsSetServer(server.c_str());
}

// A print server that never answers, and one that is not there: the
// document does not open, within the sink's bound, and the cause is told.
TEST(CupsPrintTest, ServerThatDoesNotAnswerCostsOnlyTheBound) {
    constexpr int kBoundMs = 1000;
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    useServer("127.0.0.1:" + std::to_string(silent.port()));
    auto sink = std::make_shared<documents::CupsPrintSink>(kBoundMs);
    const auto start = std::chrono::steady_clock::now();
    {
        WinDoc doc(nullptr, sink);
        EXPECT_FALSE(doc.begin());
    }
    // Measured after the document's scope has closed, so the time its destructor takes counts as
    // well.
    const auto waited = std::chrono::steady_clock::now() - start;
    // One bound for the answer, with room for a slow machine; never the
    // library's own minute.
    EXPECT_LT(waited, std::chrono::milliseconds(4 * kBoundMs));
    EXPECT_NE(sink->lastError().find("no answer from the print server"), std::string::npos)
        << sink->lastError();

    // freePort has closed its socket, so nobody listens there and a connection is refused instead
    // of timing out.
    const int nobody = freePort();
    useServer("127.0.0.1:" + std::to_string(nobody));
    documents::CupsPrintSink gone(kBoundMs);
    EXPECT_EQ(gone.defaultDestination(), "");
    // rfind with position 0 matches only at the start, so this tests the prefix. The cause after
    // the colon comes from the failed connection and is left open.
    EXPECT_EQ(gone.lastError().rfind(
                  "print server 127.0.0.1:" + std::to_string(nobody) + " not reachable: ", 0),
              0u)
        << gone.lastError();
}

}  // namespace
