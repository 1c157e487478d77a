#pragma once
// Named file loggers. Every component writes diagnostic lines through a
// logger of its own into logs/<name>.log; nothing is written while the folder
// "logs" does not exist (that is how event logging is switched off). A line
// is the local time "YYYY.MM.DD hh:mm:ss:mmm ", the message and CR LF, at most
// 319 bytes.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Files.h"

class LoggerBase {
public:
    virtual ~LoggerBase() = default;
    virtual void write(const char* format, va_list args) = 0;
    virtual void open(bool on) = 0;
};

class Logger1 : public LoggerBase {
public:
    // Longest line including CR LF, in bytes.
    static constexpr std::size_t kMaxLineBytes = 319;
    // A log file larger than this is moved to its one backup generation.
    static constexpr std::uint64_t kRotateBytes = 5'000'000;

    Logger1(const std::string& name, bool reopenPerLine);
    ~Logger1() override;
    // Writes one line. The main log opens and closes its file around every
    // line; another logger writes only while switched on by open(true).
    void write(const char* format, va_list args) override;
    // Switches the logger on (opens the file, rotating it when too large, and
    // writes the header into an empty file) or off (closes the file).
    void open(bool on) override;

    const platform::Path& fileName() const { return _fileName; }

private:
    platform::File openFile(bool rotate);
    void openLocked();
    void dropStaleFileLocked();

    std::mutex _lock;
    platform::File _file;
    platform::Path _fileName;
    platform::Path _backupName;
    bool _reopenPerLine;
    bool _on = false;
};

// A new logger for logs/<name>.log, closed; null for an empty name and for
// "gui" (the user interface logs nothing). The caller owns it.
std::unique_ptr<LoggerBase> createLogger(const std::string& name);

// The log call of every component; does nothing for a null logger. Wide text
// arguments are passed with "%S" (or "%ls") and written as UTF-8.
void logLine(LoggerBase* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlogLine(LoggerBase* logger, const char* format, va_list args);

// The time stamp "YYYY.MM.DD hh:mm:ss:mmm " of the current local time.
std::string formatLogTime();

// The main logger "tvk", made and opened on first use (not at static
// initialisation, so its order against other globals does not matter).
LoggerBase* mainLog();
