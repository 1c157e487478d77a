#pragma once
// The program's zip reader: a thin layer over minizip's unzip interface. It
// opens an archive from a file, reads the entries' information with
// sanitised names, and writes one entry to a file of the caller's choosing,
// with its times and attributes. The entry's own name never decides where
// anything is written.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Files.h"

// Results of the reader's operations.
using ZipResult = int;
inline constexpr ZipResult kZipOk = 0;
inline constexpr ZipResult kZipCannotCreate = 0x200;  // a file cannot be opened or created
inline constexpr ZipResult kZipWriteFailed = 0x400;
inline constexpr ZipResult kZipBadLocalHeader = 0x700;
inline constexpr ZipResult kZipReadFailed = 0x800;
inline constexpr ZipResult kZipBadPassword = 0x1000;
inline constexpr ZipResult kZipBadArgument = 0x10000;
// The entry is larger than the caller allows (declared, or as it unpacks).
inline constexpr ZipResult kZipTooLarge = 0x20000;
inline constexpr ZipResult kZipInflateFailed = 0x5000000;
inline constexpr ZipResult kZipCrcMismatch = -105;

// File attribute bits of an entry.
inline constexpr std::uint32_t kZipReadOnly = 0x01;
inline constexpr std::uint32_t kZipHidden = 0x02;
inline constexpr std::uint32_t kZipSystem = 0x04;
inline constexpr std::uint32_t kZipDirectory = 0x10;
inline constexpr std::uint32_t kZipArchive = 0x20;

struct ZipItem {
    // The entry's index; for the request −1 the number of entries.
    int index = -1;
    // The entry's name from UTF-8, without drive letters, leading separators
    // or ".." parts; at most kMaxNameChars characters.
    std::wstring name;
    std::uint32_t attributes = 0;
    // File times: 100 ns since 1601-01-01, UTC.
    std::uint64_t accessTime = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    // Made on a Unix host as a symbolic link: its data is the link's target.
    bool symbolicLink = false;
};

class ZipReader {
public:
    static constexpr std::size_t kMaxNameChars = 260;
    static constexpr std::size_t kCopyBufferBytes = 16384;

    // Opens an existing archive; null when the file cannot be read or is no
    // zip archive. Relative targets of unzipItem are taken below the working
    // folder as it is now.
    static std::unique_ptr<ZipReader> open(const std::wstring& fileName);
    // Closes an open entry and the archive.
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The information of entry `index` (0-based), or for −1 the number of
    // entries in out.index.
    ZipResult getItem(int index, ZipItem& out);

    // Writes entry `index` to `target` (relative: below the root folder). The
    // data goes to a temporary file that replaces the target only once the
    // whole entry was read and its size and CRC match, so that a damaged
    // entry never leaves a partial target. A directory entry only makes sure
    // the target folder exists. An entry that declares or unpacks to more
    // than `maxBytes` gives kZipTooLarge and stops as soon as it shows.
    ZipResult unzipItem(int index, const std::wstring& target, std::uint64_t maxBytes = UINT64_MAX);

    const platform::Path& rootDirectory() const { return _root; }

private:
    explicit ZipReader(void* archive, platform::Path root);
    void closeEntry();
    ZipResult moveTo(int index);
    ZipResult copyEntry(const ZipItem& item, int fd, std::uint32_t expectedCrc,
                        std::uint64_t maxBytes);

    void* _archive;
    int _openEntry = -1;
    int _currentEntry = 0;
    ZipItem _cached;
    int _cachedIndex = -1;
    std::unique_ptr<char[]> _buffer;
    platform::Path _root;
};

// The reader's entry points as the update installer calls them: null for a
// package that cannot be opened; getZipItem clears the record's index, name
// and size first and gives kZipBadArgument without a reader.
std::unique_ptr<ZipReader> openZip(const std::wstring& fileName);
ZipResult getZipItem(ZipReader* reader, int index, ZipItem& out);

// The name an entry is shown with: drive letters, leading separators and
// ".." parts removed, at most ZipReader::kMaxNameChars characters.
std::wstring sanitiseZipName(std::wstring name);
