#pragma once
// Files and paths. Paths are relative to the working folder unless absolute,
// joined with one helper, and handed to the system as UTF-8. A file that the
// program rewrites goes through replaceFile: a temporary file in the same
// folder, flushed to the disk and renamed over the old one, so that a power
// cut leaves either the old or the new file, never a truncated one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Path = std::filesystem::path;

Path pathFromWide(std::wstring_view text);
std::wstring wideFromPath(const Path& path);

// Joins path pieces with "/" (the one place that puts separators in paths).
inline Path joinPath(const Path& a, const Path& b) {
    return a / b;
}
template <class... Rest>
Path joinPath(const Path& a, const Path& b, const Rest&... rest) {
    return joinPath(a / b, rest...);
}

// An open file descriptor, closed when the handle goes.
class File {
public:
    File() = default;
    explicit File(int fd) : _fd(fd) {}
    File(File&& other) noexcept : _fd(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool valid() const { return _fd >= 0; }
    explicit operator bool() const { return valid(); }
    int fd() const { return _fd; }

    // Writes all bytes (retrying short writes); false on any error.
    bool write(std::string_view bytes);
    // Reads up to `limit` bytes from the current position.
    std::optional<std::string> readAll(std::size_t limit);
    // Flushes the data to the disk.
    bool sync();
    std::optional<std::uint64_t> size() const;
    void close();
    int release();

private:
    int _fd = -1;
};

enum class OpenMode {
    Read,       // existing file, read only
    ReadWrite,  // existing file, read and write, positioned at the start
    Append,     // create if missing, every write goes to the end
    Truncate,   // create or truncate, write only
};

File openFile(const Path& path, OpenMode mode);

// Reads a whole file; nothing when it cannot be opened or is larger than
// `limit` bytes.
std::optional<std::string> readFile(const Path& path, std::size_t limit = 64u << 20);

// A fresh name for a temporary file beside `path` (same folder, so that a
// rename over `path` stays on one file system): ".tmp<pid>_<n>", short
// enough that any target name that fits the folder can be rewritten.
inline constexpr std::string_view kTemporaryPrefix = ".tmp";
Path temporarySibling(const Path& path);

// Replaces the file's content atomically. Returns the new file, open and
// positioned after the written bytes when keepOpen is set; `ok` tells whether
// the replacement happened (on failure the old file is untouched). A file
// that is write-protected (no write permission for its owner, or none for
// this process) is not replaced.
File replaceFile(const Path& path, std::string_view bytes, bool keepOpen, bool& ok);
bool replaceFile(const Path& path, std::string_view bytes);

// Whether the name is one that temporarySibling gives (".tmp<pid>_<n>"), or
// ".<name>.tmp<pid>_<n>" as it was once given; the pid is returned through
// `pid`.
bool isTemporarySiblingName(std::string_view name, long* pid = nullptr);
// Removes the temporary files that rewrites in `folder` left when they were
// interrupted (a kill, a power cut): regular files named as temporarySibling
// names them, of this process or of one that no longer runs. Nothing else is
// touched. Returns the number removed.
int removeStaleTemporaries(const Path& folder);

bool appendToFile(const Path& path, std::string_view bytes);
bool fileExists(const Path& path);
bool isDirectory(const Path& path);
std::optional<std::uint64_t> fileSize(const Path& path);
bool removeFile(const Path& path);
bool renameFile(const Path& from, const Path& to);
bool makeDirectories(const Path& path);
// Flushes a folder's entries (after a rename or a create) to the disk.
bool syncDirectory(const Path& folder);

}  // namespace platform
