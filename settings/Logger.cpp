#include "settings/Logger.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/Text.h"
#include "settings/Version.h"

namespace {

// The folder that exists exactly while event logging is switched on.
constexpr const char* kLogFolder = "logs";

// ---------------------------------------------------------------------------
// Message formatting. printf conversions go to the C library one by one; wide
// text ("%S", "%ls", "%lc") is converted here, because the C library would
// convert it through the locale and fail on Russian text in the "C" locale.
// ---------------------------------------------------------------------------

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

std::string conversionText(const Conversion& conv) {
    std::string text("%");
    text += conv.flags;
    if (conv.width >= 0) text += std::to_string(conv.width);
    if (conv.precision >= 0) {
        text += '.';
        text += std::to_string(conv.precision);
    }
    text += conv.length;
    text += conv.conversion;
    return text;
}

// Appends one value formatted by the C library, never more than `room`
// bytes of it (so that a huge string argument costs no huge buffer).
template <class T>
void appendValue(std::string& out, std::size_t room, const Conversion& conv, T value) {
    const std::string text = conversionText(conv);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, text.c_str(), value);
    if (n < 0) return;
    const std::size_t want = std::min(static_cast<std::size_t>(n), room);
    if (want < sizeof buffer) {
        out.append(buffer, want);
        return;
    }
    std::string big(want + 1, '\0');
    std::snprintf(big.data(), big.size(), text.c_str(), value);
    out.append(big.data(), want);
}

// Wide text as UTF-8, at most `precision` characters, padded with blanks to
// `width` characters; no more than `room` characters of it are converted.
void appendWide(std::string& out, std::size_t room, const Conversion& conv,
                std::wstring_view text) {
    if (conv.precision >= 0 && text.size() > static_cast<std::size_t>(conv.precision))
        text = text.substr(0, static_cast<std::size_t>(conv.precision));
    std::size_t pad = conv.width > static_cast<int>(text.size())
                          ? static_cast<std::size_t>(conv.width) - text.size()
                          : 0;
    const bool left = conv.flags.find('-') != std::string::npos;
    if (!left) {
        pad = std::min(pad, room);
        out.append(pad, ' ');
        room -= pad;
    }
    out += platform::toUtf8(text.substr(0, std::min(text.size(), room)));
    if (left) out.append(std::min(pad, room), ' ');
}

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'' || c == 'I';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Formats `format` with `args` into `out` until it holds more than `limit`
// bytes (the caller cuts the rest); the caller's list is left untouched.
// `error` is the errno value that "%m" describes.
void formatMessage(std::string& out, std::size_t limit, const char* format, va_list callerArgs,
                   int error) {
    va_list args;
    va_copy(args, callerArgs);
    const char* p = format;
    while (*p && out.size() <= limit) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%')
                ++p;
            out.append(start, static_cast<std::size_t>(p - start));
            continue;
        }
        const char* specStart = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Conversion conv;
        while (isFlag(*p))
            conv.flags += *p++;
        if (*p == '*') {
            conv.width = va_arg(args, int);
            if (conv.width < 0) {
                conv.flags += '-';
                conv.width = conv.width == INT_MIN ? INT_MAX : -conv.width;
            }
            ++p;
        } else if (isDigit(*p)) {
            conv.width = 0;
            while (isDigit(*p))
                conv.width = std::min(conv.width * 10 + (*p++ - '0'), 100000);
        }
        if (*p == '.') {
            ++p;
            conv.precision = 0;
            if (*p == '*') {
                conv.precision = va_arg(args, int);
                if (conv.precision < 0) conv.precision = -1;
                ++p;
            } else {
                while (isDigit(*p))
                    conv.precision = std::min(conv.precision * 10 + (*p++ - '0'), 100000);
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' ||
               *p == 'Z' || *p == 't')
            conv.length += *p++;
        conv.conversion = *p;
        if (!*p) {
            // A format ending inside a conversion: keep the text as it stands.
            out += specStart;
            break;
        }
        ++p;
        const std::size_t room = limit + 1 - std::min(out.size(), limit + 1);
        const std::string& len = conv.length;
        switch (conv.conversion) {
            case 'd':
            case 'i':
                if (len == "l")
                    appendValue(out, room, conv, va_arg(args, long));
                else if (len == "ll" || len == "q" || len == "L")
                    appendValue(out, room, conv, va_arg(args, long long));
                else if (len == "j")
                    appendValue(out, room, conv, va_arg(args, intmax_t));
                else if (len == "z" || len == "Z")
                    appendValue(out, room, conv, va_arg(args, ssize_t));
                else if (len == "t")
                    appendValue(out, room, conv, va_arg(args, ptrdiff_t));
                else
                    appendValue(out, room, conv, va_arg(args, int));
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                if (len == "l")
                    appendValue(out, room, conv, va_arg(args, unsigned long));
                else if (len == "ll" || len == "q" || len == "L")
                    appendValue(out, room, conv, va_arg(args, unsigned long long));
                else if (len == "j")
                    appendValue(out, room, conv, va_arg(args, uintmax_t));
                else if (len == "z" || len == "Z")
                    appendValue(out, room, conv, va_arg(args, size_t));
                else if (len == "t")
                    appendValue(out, room, conv, va_arg(args, ptrdiff_t));
                else
                    appendValue(out, room, conv, va_arg(args, unsigned));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (len == "L")
                    appendValue(out, room, conv, va_arg(args, long double));
                else
                    appendValue(out, room, conv, va_arg(args, double));
                break;
            case 'c':
                if (len == "l") {
                    const wchar_t c = static_cast<wchar_t>(va_arg(args, wint_t));
                    appendWide(out, room, conv, std::wstring_view(&c, 1));
                } else {
                    appendValue(out, room, conv, va_arg(args, int));
                }
                break;
            case 'C': {
                const wchar_t c = static_cast<wchar_t>(va_arg(args, wint_t));
                appendWide(out, room, conv, std::wstring_view(&c, 1));
                break;
            }
            case 's':
                if (len == "l") {
                    const wchar_t* text = va_arg(args, const wchar_t*);
                    appendWide(out, room, conv, text ? text : L"(null)");
                } else {
                    const char* text = va_arg(args, const char*);
                    appendValue(out, room, conv, text ? text : "(null)");
                }
                break;
            case 'S': {
                const wchar_t* text = va_arg(args, const wchar_t*);
                appendWide(out, room, conv, text ? text : L"(null)");
                break;
            }
            case 'p':
                appendValue(out, room, conv, va_arg(args, void*));
                break;
            case 'n':
                // Nothing is stored through a log call's arguments.
                (void)va_arg(args, void*);
                break;
            case 'm': {
                const char* text = ::strerrordesc_np(error);
                appendValue(out, room, Conversion{conv.flags, conv.width, conv.precision, "", 's'},
                            text ? text : "Unknown error");
                break;
            }
            default:
                // Not a conversion: written as it stands, no argument taken.
                out.append(specStart, static_cast<std::size_t>(p - specStart));
                break;
        }
    }
    va_end(args);
}

std::string headerLine() {
    return formatLogTime() + "Log was created by: " + kProgramVersion + " " + kProgramDate + "\r\n";
}

}  // namespace

std::string formatLogTime() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d.%02d.%02d %02d:%02d:%02d:%03d ",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return buffer;
}

Logger1::Logger1(const std::string& name, bool reopenPerLine)
    : _fileName(platform::joinPath(kLogFolder, name + ".log")),
      _backupName(platform::joinPath(kLogFolder, name + ".1.log")),
      _reopenPerLine(reopenPerLine) {}

Logger1::~Logger1() = default;

platform::File Logger1::openFile(bool rotate) {
    // Opening never creates the folder: without it the open fails and the
    // line is dropped, which is what switches logging off.
    platform::File file = platform::openFile(_fileName, platform::OpenMode::Append);
    if (!file || !rotate) return file;
    const auto size = file.size();
    if (!size || *size <= kRotateBytes) return file;
    file.close();
    // The rename replaces the previous backup; when it fails the log is
    // appended to under its own name.
    platform::renameFile(_fileName, _backupName);
    return openFile(false);
}

void Logger1::openLocked() {
    if (_file) return;
    _file = openFile(true);
    if (_file && _file.size().value_or(1) == 0) _file.write(headerLine());
}

// A file that stays open may have been deleted (the service menu removes the
// folder "logs"), replaced or grown past the rotation size; it is then closed
// so that the next open finds the file by its name again.
void Logger1::dropStaleFileLocked() {
    if (!_file) return;
    struct stat open {};
    struct stat named {};
    if (::fstat(_file.fd(), &open) != 0 || open.st_nlink == 0 ||
        ::stat(_fileName.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
        open.st_ino != named.st_ino || static_cast<std::uint64_t>(open.st_size) > kRotateBytes)
        _file.close();
}

void Logger1::open(bool on) {
    std::lock_guard lock(_lock);
    _on = on;
    if (on)
        openLocked();
    else
        _file.close();
}

void Logger1::write(const char* format, va_list args) {
    // A log call between a failing call and the look at errno must not
    // change what the caller sees.
    const int error = errno;
    std::string message;
    formatMessage(message, kMaxLineBytes, format, args, error);

    {
        std::lock_guard lock(_lock);
        if (_reopenPerLine || _on) {
            // The time is read under the lock so that the stamps of a file
            // never run backwards.
            std::string line = formatLogTime();
            const std::size_t room = kMaxLineBytes - 2 - std::min(line.size(), kMaxLineBytes - 2);
            line.append(message, 0, platform::utf8CutLength(message, room));
            line += "\r\n";
            dropStaleFileLocked();
            openLocked();
            if (_file) _file.write(line);
            if (_reopenPerLine) _file.close();
        }
    }
    errno = error;
}

std::unique_ptr<LoggerBase> createLogger(const std::string& name) {
    if (name.empty() || name == "gui") return nullptr;
    return std::make_unique<Logger1>(name, name == kProgramStem);
}

void vlogLine(LoggerBase* logger, const char* format, va_list args) {
    if (logger && format) logger->write(format, args);
}

void logLine(LoggerBase* logger, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLine(logger, format, args);
    va_end(args);
}

LoggerBase* mainLog() {
    // Never deleted: components may still log while static objects are
    // destroyed at exit. Its file is closed after every line anyway.
    static LoggerBase* const logger = [] {
        LoggerBase* made = createLogger(kProgramStem).release();
        made->open(true);
        return made;
    }();
    return logger;
}
