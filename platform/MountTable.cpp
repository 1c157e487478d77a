/*
 * Works out which volumes to offer from the kernel's mount list: first the one that holds the
 * working folder, then the removable drives. Each line is reduced to its mount point, unescaped
 * and normalized, and paths are compared by their components, not as text. The parsing takes the
 * list and the folder as arguments, so it runs without the real system. Callers reach a table
 * through one global pointer, which falls back to the system's table when none is installed.
 */
#include "platform/MountTable.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

namespace {

// Mount points in mountinfo write blank, tab, line feed and backslash as
// "\040", "\011", "\012" and "\134".
std::string unescapeMountPoint(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            // A first digit of at most 3 keeps the value within a byte; "\040" gives 4 * 8 = 32, a
            // blank. Anything else is copied unchanged, backslash included.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The mount point of one mountinfo line (its fifth field).
std::optional<Path> mountPointOf(std::string_view line) {
    std::size_t pos = 0;
    // Skips four fields, each ended by a single blank; a line with fewer yields nothing.
    for (int field = 0; field < 4; ++field) {
        pos = line.find(' ', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        ++pos;
    }
    const std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos || end == pos) return std::nullopt;
    const std::string point = unescapeMountPoint(line.substr(pos, end - pos));
    if (point.empty() || point[0] != '/') return std::nullopt;
    return Path(point).lexically_normal();
}

std::vector<std::string> components(const Path& path) {
    std::vector<std::string> parts;
    for (const Path& part : path.relative_path()) {
        // A trailing slash gives an empty last part; dropping it makes "/mnt/usb/" and "/mnt/usb"
        // equal.
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

// /media/*/*, /run/media/*/*, /media/* and /mnt/*: where removable drives
// are mounted.
bool isRemovableMountPoint(const Path& point) {
    const std::vector<std::string> parts = components(point);
    // Accepts one or two levels below /media, but nothing deeper.
    if (parts.size() >= 2 && parts[0] == "media") return parts.size() <= 3;
    if (parts.size() == 4 && parts[0] == "run" && parts[1] == "media") return true;
    return parts.size() == 2 && parts[0] == "mnt";
}

// Whether `folder` is `point` or lies below it, compared piece by piece.
bool holds(const Path& point, const Path& folder) {
    const std::vector<std::string> a = components(point);
    const std::vector<std::string> b = components(folder);
    // "/mnt/us" does not hold "/mnt/usb", as whole components must match. The root has no
    // components and so holds every absolute folder.
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::atomic<const MountTable*> installedTable{nullptr};

}  // namespace

std::vector<Path> volumeRootsFromMountInfo(std::string_view mountInfo, const Path& workingFolder) {
    const Path working = workingFolder.lexically_normal();
    std::optional<Path> system;
    std::vector<Path> removable;
    std::size_t start = 0;
    while (start < mountInfo.size()) {
        std::size_t end = mountInfo.find('\n', start);
        if (end == std::string_view::npos) end = mountInfo.size();
        const auto point = mountPointOf(mountInfo.substr(start, end - start));
        start = end + 1;
        if (!point) continue;
        // The deepest mount point above the working folder wins: with "/" and "/home" mounted,
        // "/home/data" belongs to "/home".
        if (holds(*point, working) &&
            (!system || components(*point).size() > components(*system).size()))
            system = *point;
        if (isRemovableMountPoint(*point) &&
            std::find(removable.begin(), removable.end(), *point) == removable.end())
            removable.push_back(*point);
    }
    std::vector<Path> roots;
    roots.push_back(system ? *system : Path("/"));
    for (const Path& point : removable) {
        // A working folder on a removable drive has already put that drive first, so it is not
        // listed twice.
        if (point != roots.front()) roots.push_back(point);
    }
    return roots;
}

std::vector<Path> SystemMountTable::volumeRoots() const {
    std::error_code ec;
    Path working = std::filesystem::current_path(ec);
    if (ec) working = "/";
    // The proc file reports a size of 0, so it is read to its end.
    File file = openFile("/proc/self/mountinfo", OpenMode::Read);
    // If the file cannot be opened or read, the text is empty and the result is just "/".
    const std::optional<std::string> text = file.readAll(16u << 20);
    return volumeRootsFromMountInfo(text.value_or(std::string()), working);
}

const MountTable& mountTable() {
    static const SystemMountTable system;
    const MountTable* table = installedTable.load();
    // The installed table is not owned here and must outlive its use.
    return table ? *table : system;
}

const MountTable* setMountTable(const MountTable* table) {
    // Returns the table installed before, so that a caller can put it back; null restores the
    // system's table.
    return installedTable.exchange(table);
}

}  // namespace platform
