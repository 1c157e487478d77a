/*
 * Reads zip archives through minizip and writes single entries to files so that a target is
 * replaced only by complete, checked data. Opening fixes the root folder for relative targets.
 * getItem collects an entry's details; unzipItem builds on it, then has copyEntry fill a temporary
 * file, which is synced, stamped, closed and renamed. The methods share minizip's single cursor,
 * mirrored in _currentEntry, along with the open entry and a cache of one item, so one reader must
 * not be used from several threads at once.
 */
#include "service/ZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01, in file-time units.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::uint64_t kFileTimePerSecond = 10'000'000ull;

// Hosts whose external attributes are MS-DOS attribute bits (the high byte
// of "version made by"): MS-DOS, Macintosh, NTFS, VFAT. Others keep a Unix
// mode in the high 16 bits.
bool hasDosAttributes(unsigned long versionMadeBy) {
    // The high byte names the host: 0x031E gives 3, Unix, and so false, while 0x0014 gives 0,
    // MS-DOS, and so true.
    const unsigned host = (versionMadeBy >> 8) & 0xFF;
    return host == 0 || host == 7 || host == 11 || host == 14;
}

// Brings both attribute styles to the same five bits. A Unix file of mode 0644 becomes 0x20, one
// of mode 0444 becomes 0x21 and a folder of mode 0755 becomes 0x30.
std::uint32_t attributesOf(const unz_file_info64& info) {
    const unsigned long external = info.external_fa;
    if (hasDosAttributes(info.version)) {
        return static_cast<std::uint32_t>(external) &
               (kZipReadOnly | kZipHidden | kZipSystem | kZipDirectory | kZipArchive);
    }
    std::uint32_t attributes = kZipArchive;
    if (external & (1ul << 30)) attributes |= kZipDirectory;    // S_IFDIR << 16
    if (!(external & (1ul << 23))) attributes |= kZipReadOnly;  // no S_IWUSR << 16
    return attributes;
}

// Clamping keeps a huge entry looking huge to size limits: 0x100000005 gives 0xFFFFFFFF, where a
// plain cast would give 5.
std::uint32_t saturated32(ZPOS64_T size) {
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// A Unix host keeps the file's mode in the high 16 bits.
bool isSymbolicLink(const unz_file_info64& info) {
    // On these hosts the high 16 bits are not a Unix mode, so they must not be tested as one.
    if (hasDosAttributes(info.version)) return false;
    return S_ISLNK(static_cast<mode_t>((info.external_fa >> 16) & 0xFFFF));
}

std::uint64_t fileTimeFromUnix(std::int64_t seconds) {
    // Zero stands for an unknown time; timespecFromFileTime later turns it into "leave unchanged".
    if (seconds < 0) return 0;
    return static_cast<std::uint64_t>(seconds) * kFileTimePerSecond + kUnixEpochFileTime;
}

// The entry's MS-DOS date and time are local time.
std::uint64_t fileTimeFromDos(const tm_unz& dos) {
    std::tm local{};
    local.tm_sec = static_cast<int>(dos.tm_sec);
    local.tm_min = static_cast<int>(dos.tm_min);
    local.tm_hour = static_cast<int>(dos.tm_hour);
    local.tm_mday = static_cast<int>(dos.tm_mday);
    local.tm_mon = static_cast<int>(dos.tm_mon);
    // minizip gives the full year while std::tm counts from 1900, so 2020 becomes 120. Months
    // start at 0 in both.
    local.tm_year = static_cast<int>(dos.tm_year) - 1900;
    // A negative value lets mktime work out whether daylight saving applied on that date, which
    // the archive does not record.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t == static_cast<std::time_t>(-1) ? 0 : fileTimeFromUnix(t);
}

// The caller guarantees four readable bytes. Each is widened before its shift, since shifting a
// high top byte by 24 as a signed int would reach the sign bit.
std::uint32_t readLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The extended-timestamp block "UT" of a local extra field: a flag byte,
// then a 32-bit Unix time for each flag set, in the order write (bit 0),
// access (bit 1), creation (bit 2). Example: 55 54 05 00 01 5d 0f 5b 5f is
// block "UT", 5 bytes, write time 0x5f5b0f5d.
void applyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipItem& item) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const unsigned id = extra[at] | extra[at + 1] << 8;
        const std::size_t length = extra[at + 2] | extra[at + 3] << 8;
        const std::size_t data = at + 4;
        // A block that claims more bytes than remain ends the walk, and the times set from the
        // MS-DOS date stay as they are.
        if (data + length > extra.size()) return;
        if (id == 0x5455 && length >= 1) {
            const unsigned flags = extra[data];
            std::size_t p = data + 1;
            std::uint64_t* targets[] = {&item.writeTime, &item.accessTime, &item.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit))) continue;
                // Flags may promise more times than the block holds; those already read are kept.
                // The stored value is signed, so one from 0x80000000 up counts as before 1970 and
                // becomes 0.
                if (p + 4 > data + length) return;
                *targets[bit] = fileTimeFromUnix(static_cast<std::int32_t>(readLe32(&extra[p])));
                p += 4;
            }
            return;
        }
        // Moves on by at least the four header bytes, so even an empty block cannot stall the
        // loop. A 5-byte block at 0 has its data at 4 and the next block at 9.
        at = data + length;
    }
}

timespec timespecFromFileTime(std::uint64_t fileTime) {
    // UTIME_OMIT in the nanoseconds makes futimens leave that timestamp alone, which covers
    // unknown times and those before 1970.
    if (fileTime < kUnixEpochFileTime) return {0, UTIME_OMIT};
    // The remainder counts 100 ns units: 5000000 of them become 500000000 ns, half a second.
    const std::uint64_t since = fileTime - kUnixEpochFileTime;
    return {static_cast<time_t>(since / kFileTimePerSecond),
            static_cast<long>(since % kFileTimePerSecond) * 100};
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// An absolute target is used as it stands, and ".." parts are not removed here. The target comes
// from the caller, not from the archive.
platform::Path resolveTarget(const platform::Path& root, const std::wstring& target) {
    const platform::Path path = platform::pathFromWide(target);
    return path.is_absolute() ? path : platform::joinPath(root, path);
}

}  // namespace

std::wstring sanitiseZipName(std::wstring name) {
    // Removing one part can expose another, so the passes repeat until nothing changes: "/C:x"
    // becomes "C:x" in the first pass and "x" in the second. Each change shortens the name, so the
    // loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        if (name.size() >= 2 && name[1] == L':' &&
            ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'))) {
            name.erase(0, 2);
            changed = true;
        }
        if (!name.empty() && isSeparator(name[0])) {
            name.erase(0, 1);
            changed = true;
        }
        // A leading ".." would still climb out of any folder the name is
        // put below.
        if (name == L".." ||
            (name.size() >= 3 && startsWith(name, L"..") && isSeparator(name[2]))) {
            // Takes the separator along when there is one; a bare ".." has only two characters to
            // remove.
            name.erase(0, std::min<std::size_t>(3, name.size()));
            changed = true;
        }
        for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
            if (isSeparator(name[i]) && name[i + 1] == L'.' && name[i + 2] == L'.' &&
                isSeparator(name[i + 3])) {
                // Drops everything up to and including the ".." part instead of resolving it:
                // "a/b/../c" becomes "c", not "a/c".
                name.erase(0, i + 4);
                changed = true;
                break;
            }
        }
    }
    if (name.size() > ZipReader::kMaxNameChars) name.resize(ZipReader::kMaxNameChars);
    return name;
}

ZipReader::ZipReader(void* archive, platform::Path root)
    : _archive(archive), _root(std::move(root)) {}

std::unique_ptr<ZipReader> ZipReader::open(const std::wstring& fileName) {
    std::error_code ec;
    // Taken once at opening, so a later change of the working folder does not move the relative
    // targets of unzipItem.
    platform::Path root = std::filesystem::current_path(ec);
    if (ec) return nullptr;
    const platform::Path path = platform::pathFromWide(fileName);
    if (!platform::fileExists(path) || platform::isDirectory(path)) return nullptr;
    unzFile archive = ::unzOpen64(path.c_str());
    if (!archive) return nullptr;
    // The constructor is private, which rules out make_unique. From here on the reader owns the
    // archive handle and its destructor closes it.
    return std::unique_ptr<ZipReader>(new ZipReader(archive, std::move(root)));
}

ZipReader::~ZipReader() {
    closeEntry();
    ::unzClose(_archive);
}

// Can be called when nothing is open. The result of closing is dropped, so copyEntry closes a
// fully read entry itself to learn of a CRC error.
void ZipReader::closeEntry() {
    if (_openEntry >= 0) ::unzCloseCurrentFile(_archive);
    _openEntry = -1;
}

// minizip only steps forwards, so going back restarts at the first entry: from 5 to 2 takes a
// rewind and two steps. The index must already be range-checked. _currentEntry changes only after
// a successful move and so stays in line with the cursor after a failure.
ZipResult ZipReader::moveTo(int index) {
    if (index < _currentEntry) {
        if (::unzGoToFirstFile(_archive) != UNZ_OK) return kZipReadFailed;
        _currentEntry = 0;
    }
    while (_currentEntry < index) {
        if (::unzGoToNextFile(_archive) != UNZ_OK) return kZipReadFailed;
        ++_currentEntry;
    }
    return kZipOk;
}

ZipResult ZipReader::getItem(int index, ZipItem& out) {
    unz_global_info64 global{};
    if (::unzGetGlobalInfo64(_archive, &global) != UNZ_OK) return kZipReadFailed;
    // Adding one lets -1 through even for an empty archive. With 3 entries, index 2 passes and
    // index 3 is refused.
    if (index < -1 || static_cast<ZPOS64_T>(index + 1) > global.number_entry) {
        return kZipBadArgument;
    }
    closeEntry();
    // A cached answer leaves the cursor where it was, so callers that go on to read the entry must
    // call moveTo themselves.
    if (index != -1 && index == _cachedIndex) {
        out = _cached;
        return kZipOk;
    }
    if (index == -1) {
        out = ZipItem{};
        out.index = static_cast<int>(global.number_entry);
        return kZipOk;
    }

    if (const ZipResult moved = moveTo(index); moved != kZipOk) return moved;
    unz_file_info64 info{};
    // The extra zeroed byte keeps the name terminated when it fills all 260 bytes. size_filename
    // still reports the full length, hence the std::min wherever it is used.
    char rawName[kMaxNameChars + 1] = {};
    if (::unzGetCurrentFileInfo64(_archive, &info, rawName, sizeof rawName - 1, nullptr, 0, nullptr,
                                  0) != UNZ_OK)
        return kZipReadFailed;

    // Opening the entry raw checks its local header without inflating;
    // the local extra field is only readable while the entry is open.
    int method = 0;
    int level = 0;
    const int opened = ::unzOpenCurrentFile2(_archive, &method, &level, 1);
    if (opened == UNZ_BADZIPFILE) return kZipBadLocalHeader;
    if (opened != UNZ_OK) return kZipReadFailed;
    // With a null buffer the call returns the size of the field; the second call fetches the
    // bytes.
    const int extraSize = ::unzGetLocalExtrafield(_archive, nullptr, 0);
    std::vector<unsigned char> extra(extraSize > 0 ? static_cast<std::size_t>(extraSize) : 0);
    const int extraRead =
        extra.empty()
            ? 0
            : ::unzGetLocalExtrafield(_archive, extra.data(), static_cast<unsigned>(extra.size()));
    ::unzCloseCurrentFile(_archive);
    // Tested only after the entry is closed, so a failed read leaves no entry open behind
    // _openEntry's back.
    if (extraSize < 0 || extraRead != static_cast<int>(extra.size())) return kZipReadFailed;

    // Built in a local, so a failure up to here leaves both the caller's record and the cache
    // untouched.
    ZipItem item;
    item.index = index;
    item.name = sanitiseZipName(platform::fromUtf8(
        std::string_view(rawName, std::min<std::size_t>(info.size_filename, kMaxNameChars))));
    item.attributes = attributesOf(info);
    item.symbolicLink = isSymbolicLink(info);
    // A name ending in a separator marks a folder whatever the attributes say.
    const std::size_t rawLength = std::min<std::size_t>(info.size_filename, kMaxNameChars);
    // Looks at the raw name because cleaning can strip the separator: "/" becomes an empty name
    // but still marks a folder.
    if (rawLength > 0 && (rawName[rawLength - 1] == '/' || rawName[rawLength - 1] == '\\')) {
        item.attributes |= kZipDirectory;
    }
    // The MS-DOS time serves as the default for all three; an extended timestamp then replaces the
    // ones it holds.
    item.writeTime = item.accessTime = item.creationTime = fileTimeFromDos(info.tmu_date);
    if (extra.size() > 4) applyExtendedTimestamp(extra, item);
    // A zip64 size past 32 bits reads as 0xFFFFFFFF, never as its low bits.
    item.compressedSize = saturated32(info.compressed_size);
    item.uncompressedSize = saturated32(info.uncompressed_size);
    _cached = item;
    _cachedIndex = index;
    out = item;
    return kZipOk;
}

// Expects the cursor on the entry that `item` describes. It writes to the caller's descriptor and
// leaves syncing, renaming and clean-up to unzipItem.
ZipResult ZipReader::copyEntry(const ZipItem& item, int fd, std::uint32_t expectedCrc,
                               std::uint64_t maxBytes) {
    const int opened = ::unzOpenCurrentFile(_archive);
    if (opened == UNZ_BADZIPFILE) return kZipBadLocalHeader;
    if (opened != UNZ_OK) return kZipReadFailed;
    _openEntry = item.index;
    if (!_buffer) _buffer = std::make_unique<char[]>(kCopyBufferBytes);

    // `out` gets a descriptor of its own, so unzipItem can still sync, stamp and close the
    // original.
    platform::File out(::dup(fd));
    std::uint64_t total = 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        const int n = ::unzReadCurrentFile(_archive, _buffer.get(), kCopyBufferBytes);
        if (n < 0) {
            closeEntry();
            return kZipInflateFailed;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Tested before the write, so no more than maxBytes reach the file. With a limit of 20000
        // and full 16384-byte reads, the second read makes 32768 and stops with 16384 written.
        if (total > maxBytes) {
            closeEntry();
            return kZipTooLarge;
        }
        if (!out.write(std::string_view(_buffer.get(), static_cast<std::size_t>(n)))) {
            closeEntry();
            return kZipWriteFailed;
        }
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(_buffer.get()), static_cast<uInt>(n));
    }
    // minizip checks the CRC only when the whole declared size was read: a
    // stream that ends early would pass unchecked, so the count and the CRC
    // are checked here as well.
    const int closed = ::unzCloseCurrentFile(_archive);
    _openEntry = -1;
    // The 32-bit size is exact here, because unzipItem has already refused anything larger.
    if (total != item.uncompressedSize) return kZipInflateFailed;
    if (closed == UNZ_CRCERROR || crc != expectedCrc) return kZipCrcMismatch;
    if (closed != UNZ_OK) return kZipInflateFailed;
    return kZipOk;
}

ZipResult ZipReader::unzipItem(int index, const std::wstring& target, std::uint64_t maxBytes) {
    closeEntry();
    unz_global_info64 global{};
    if (::unzGetGlobalInfo64(_archive, &global) != UNZ_OK || global.number_entry == 0) {
        return kZipBadArgument;
    }
    ZipItem item;
    if (const ZipResult got = getItem(index, item); got != kZipOk) return got;
    // An unusable index is reported before an empty target, since getItem has already run.
    if (target.empty()) return kZipBadArgument;

    const platform::Path path = resolveTarget(_root, target);
    if (item.attributes & kZipDirectory) {
        return platform::makeDirectories(path) ? kZipOk : kZipCannotCreate;
    }

    // getItem may have answered from its cache without moving the cursor.
    if (const ZipResult moved = moveTo(index); moved != kZipOk) return moved;
    // Read again because the item's sizes are clamped to 32 bits; the limit has to see the full
    // ones.
    unz_file_info64 info{};
    if (::unzGetCurrentFileInfo64(_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return kZipReadFailed;
    }
    // The sizes are kept in 32 bits; a larger entry cannot be checked. A
    // zip64 entry may come with its 32-bit sizes at 0xFFFFFFFF, which the
    // caller's limit refuses like any other size beyond it.
    if (info.uncompressed_size > maxBytes) return kZipTooLarge;
    if (info.uncompressed_size > 0xFFFFFFFFu || info.compressed_size > 0xFFFFFFFFu) {
        return kZipBadArgument;
    }
    // This system has no passwords: an encrypted entry cannot be read.
    if (info.flag & 1u) return kZipBadPassword;

    const platform::Path folder = path.has_parent_path() ? path.parent_path() : _root;
    if (!platform::makeDirectories(folder)) return kZipCannotCreate;
    // A sibling lies in the target's own folder, so the final step can be a rename that replaces
    // the target in one go.
    const platform::Path temp = platform::temporarySibling(path);
    // A read-only mode does not hinder the writing, as the descriptor is opened in the same call
    // that creates the file. Execute bits are not set, whatever mode the entry records.
    const mode_t mode = (item.attributes & kZipReadOnly) ? 0444 : 0666;
    // O_EXCL refuses a name that already exists, so another file or a link is not written through.
    platform::File file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!file) return kZipCannotCreate;

    ZipResult result = copyEntry(item, file.fd(), static_cast<std::uint32_t>(info.crc), maxBytes);
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (result == kZipOk && !file.sync()) result = kZipWriteFailed;
    if (result == kZipOk) {
        // Stamped after the last write, which would otherwise set a new modification time. A
        // failure here does not fail the unpacking.
        const timespec times[2] = {timespecFromFileTime(item.accessTime),
                                   timespecFromFileTime(item.writeTime)};
        ::futimens(file.fd(), times);
    }
    // The descriptor is released from `file` so that the result of close can be seen, as it may
    // report a late write error. It is closed after a failure too, and the earlier error is kept.
    if (::close(file.release()) != 0 && result == kZipOk) result = kZipWriteFailed;
    if (result == kZipOk && !platform::renameFile(temp, path)) result = kZipCannotCreate;
    // Only the temporary file is removed; a target from before keeps its content.
    if (result != kZipOk) {
        platform::removeFile(temp);
        return result;
    }
    // Syncing the folder makes the rename itself last through a power cut.
    platform::syncDirectory(folder);
    return kZipOk;
}

std::unique_ptr<ZipReader> openZip(const std::wstring& fileName) {
    return ZipReader::open(fileName);
}

// A failed call can leave index 0 and stale times or attributes in the record, so callers must go
// by the result, not by the fields.
ZipResult getZipItem(ZipReader* reader, int index, ZipItem& out) {
    out.index = 0;
    out.name.clear();
    out.uncompressedSize = 0;
    if (!reader) return kZipBadArgument;
    return reader->getItem(index, out);
}
