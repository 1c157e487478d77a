/*
 * Judges a file by its ELF header and program headers without running it. The start of the file is
 * read into memory and parsed field by field, then compared with the header of the running
 * program, which is read the same way. Only an image that matches in class, byte order and
 * processor is judged by its type, where a position-independent one must also name an interpreter.
 */
#include "service/ProgramImage.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The parts of an ELF header that say where a program runs and what it is.
struct ElfHeader {
    unsigned char elfClass = 0;
    unsigned char data = 0;
    unsigned type = 0;
    unsigned machine = 0;
    std::uint64_t phoff = 0;
    unsigned phentsize = 0;
    unsigned phnum = 0;
};

// Reads a little- or big-endian value of `bytes` bytes at `at`.
std::uint64_t readValue(const std::string& image, std::size_t at, int bytes, bool little) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned char>(image[at + std::size_t(i)]);
        // Each byte is shifted to its place: the bytes 00 02 read as big-endian give 0 << 8 | 2 <<
        // 0 = 2, read as little-endian 0 << 0 | 2 << 8 = 512.
        value |= std::uint64_t(byte) << (8 * (little ? i : bytes - 1 - i));
    }
    return value;
}

// Gives nothing for data that is too short or lacks the ELF magic. An unknown class or byte order
// returns early with the other fields at zero, as their layout cannot be known.
std::optional<ElfHeader> parseHeader(const std::string& image) {
    if (image.size() < sizeof(Elf32_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    ElfHeader h;
    h.elfClass = static_cast<unsigned char>(image[EI_CLASS]);
    h.data = static_cast<unsigned char>(image[EI_DATA]);
    const bool little = h.data == ELFDATA2LSB;
    const bool wide = h.elfClass == ELFCLASS64;
    if ((h.elfClass != ELFCLASS32 && !wide) || (h.data != ELFDATA2LSB && h.data != ELFDATA2MSB))
        return h;
    // The first size test covers only the smaller 32-bit header, so the 64-bit one needs its own
    // before its fields are read.
    if (wide && image.size() < sizeof(Elf64_Ehdr)) return std::nullopt;
    // The type and machine fields have the same offsets in both header layouts, so the 64-bit
    // offsets serve for either class. The fields read below do not.
    h.type = unsigned(readValue(image, offsetof(Elf64_Ehdr, e_type), 2, little));
    h.machine = unsigned(readValue(image, offsetof(Elf64_Ehdr, e_machine), 2, little));
    if (wide) {
        h.phoff = readValue(image, offsetof(Elf64_Ehdr, e_phoff), 8, little);
        h.phentsize = unsigned(readValue(image, offsetof(Elf64_Ehdr, e_phentsize), 2, little));
        h.phnum = unsigned(readValue(image, offsetof(Elf64_Ehdr, e_phnum), 2, little));
    } else {
        h.phoff = readValue(image, offsetof(Elf32_Ehdr, e_phoff), 4, little);
        h.phentsize = unsigned(readValue(image, offsetof(Elf32_Ehdr, e_phentsize), 2, little));
        h.phnum = unsigned(readValue(image, offsetof(Elf32_Ehdr, e_phnum), 2, little));
    }
    return h;
}

// The program headers lie near the start of every image; this much holds
// them with room to spare.
constexpr std::size_t kHeadBytes = 64 * 1024;

std::optional<std::string> readHead(const platform::Path& file) {
    platform::File in = platform::openFile(file, platform::OpenMode::Read);
    if (!in) return std::nullopt;
    return in.readAll(kHeadBytes);
}

// A position-independent program names its interpreter; a shared library
// does not.
bool hasInterpreter(const std::string& head, const ElfHeader& h) {
    const bool little = h.data == ELFDATA2LSB;
    for (unsigned i = 0; i < h.phnum; ++i) {
        // The step is the entry size the file states: with a table at 64 and entries of 56 bytes,
        // entry 2 starts at 64 + 2 * 56 = 176.
        const std::uint64_t at = h.phoff + std::uint64_t(i) * h.phentsize;
        if (h.phentsize < 4 || at + 4 > head.size()) return false;
        // The segment type is the first four-byte field of a program header in both classes.
        if (readValue(head, std::size_t(at), 4, little) == PT_INTERP) return true;
    }
    return false;
}

// The running program's header is read once, at the first call, and kept for the process. A failed
// read is kept too, and checkProgramImage() then reports ForeignMachine for every ELF image.
const std::optional<ElfHeader>& runningProgram() {
    static const std::optional<ElfHeader> self = [] {
        const std::optional<std::string> head = readHead("/proc/self/exe");
        return head ? parseHeader(*head) : std::nullopt;
    }();
    return self;
}

}  // namespace

ProgramCheck checkProgramImage(const platform::Path& file) {
    struct stat st {};
    // lstat() does not follow links, so a symbolic link to a program is refused as well.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ProgramCheck::NotAProgram;
    const std::optional<std::string> head = readHead(file);
    const std::optional<ElfHeader> image = head ? parseHeader(*head) : std::nullopt;
    if (!image) return ProgramCheck::NotAProgram;
    const std::optional<ElfHeader>& self = runningProgram();
    if (!self || image->elfClass != self->elfClass || image->data != self->data ||
        image->machine != self->machine)
        return ProgramCheck::ForeignMachine;
    if (image->type == ET_EXEC) return ProgramCheck::Program;
    if (image->type == ET_DYN && hasInterpreter(*head, *image)) return ProgramCheck::Program;
    return ProgramCheck::NotExecutable;
}
