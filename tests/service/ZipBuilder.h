#pragma once
// Crafts zip archives for the tests with minizip's zip interface, and
// damages them afterwards where a case needs it.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

struct ZipEntrySpec {
    ZipEntrySpec(std::string name_, std::string data_ = {}, bool stored_ = false,
                 unsigned long external_ = 0, unsigned long madeBy_ = 0)
        : name(std::move(name_)),
          data(std::move(data_)),
          stored(stored_),
          external(external_),
          madeBy(madeBy_) {}

    ZipEntrySpec withPassword(const char* secret) const {
        ZipEntrySpec e = *this;
        e.password = secret;
        return e;
    }
    // The entry's headers declare `size` bytes (a zip64 entry past 4 GiB),
    // whatever the data is: a crafted archive that is small on the disk.
    ZipEntrySpec declaring(std::uint64_t size) const {
        ZipEntrySpec e = *this;
        e.declaredSize = size;
        return e;
    }
    // Made on a Unix host with this file mode (S_IFLNK | 0777 for a link).
    static ZipEntrySpec unixEntry(std::string name, std::string data, unsigned mode) {
        return ZipEntrySpec(std::move(name), std::move(data), false, (unsigned long)mode << 16,
                            3ul << 8);
    }

    std::string name;
    std::string data;
    bool stored;             // method 0 in place of deflate
    unsigned long external;  // external attributes
    unsigned long madeBy;    // "version made by"; its high byte is the host
    std::string localExtra;  // local extra field bytes
    const char* password = nullptr;
    std::uint64_t declaredSize = 0;  // 0: the data's own size
    // MS-DOS date and time as local time: year, month 0-11, day, h, m, s.
    int date[6] = {2020, 11, 17, 12, 5, 8};
};

// Deflates the data itself and writes it raw, so that the headers can
// declare another uncompressed size.
inline bool writeRawEntry(zipFile zip, const ZipEntrySpec& e, const zip_fileinfo& info, uLong crc) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::string packed(deflateBound(&s, static_cast<uLong>(e.data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
    s.avail_in = static_cast<uInt>(e.data.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    const bool deflated = deflate(&s, Z_FINISH) == Z_STREAM_END;
    packed.resize(s.total_out);
    deflateEnd(&s);
    const int zip64 = e.declaredSize >= 0xFFFFFFFFull ? 1 : 0;
    return deflated &&
           zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_BEST_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, e.madeBy, 0, zip64) == ZIP_OK &&
           zipWriteInFileInZip(zip, packed.data(), static_cast<unsigned>(packed.size())) ==
               ZIP_OK &&
           zipCloseFileInZipRaw64(zip, e.declaredSize, crc) == ZIP_OK;
}

inline bool writeZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntrySpec& e : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = static_cast<uInt>(e.date[0]);
        info.tmz_date.tm_mon = static_cast<uInt>(e.date[1]);
        info.tmz_date.tm_mday = static_cast<uInt>(e.date[2]);
        info.tmz_date.tm_hour = static_cast<uInt>(e.date[3]);
        info.tmz_date.tm_min = static_cast<uInt>(e.date[4]);
        info.tmz_date.tm_sec = static_cast<uInt>(e.date[5]);
        info.external_fa = e.external;
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()),
                                static_cast<uInt>(e.data.size()));
        if (e.declaredSize) {
            ok = ok && writeRawEntry(zip, e, info, crc);
            continue;
        }
        ok = ok &&
             zipOpenNewFileInZip4_64(
                 zip, e.name.c_str(), &info, e.localExtra.empty() ? nullptr : e.localExtra.data(),
                 static_cast<uInt>(e.localExtra.size()), nullptr, 0, nullptr,
                 e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                 DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, e.password, crc, e.madeBy, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) ==
                       ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted; none for a missing folder.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Sets the uncompressed size of the first entry in both its local header
// and its central-directory record, so that the archive stays consistent
// and only the data disagrees.
inline void setDeclaredSize(std::string& bytes, std::uint32_t size) {
    const std::size_t local = bytes.find("PK\x03\x04");
    const std::size_t central = bytes.find("PK\x01\x02");
    putLe32(bytes, local + 22, size);
    putLe32(bytes, central + 24, size);
}

// Offset of the first entry's data (after its local header, name and extra).
inline std::size_t firstDataOffset(const std::string& bytes) {
    const std::size_t local = bytes.find("PK\x03\x04");
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    return local + 30 + le16(local + 26) + le16(local + 28);
}

// An extended-timestamp block "UT" with the given Unix times; a time of 0
// is left out of the block.
inline std::string utExtra(std::uint32_t write, std::uint32_t access, std::uint32_t create) {
    std::string times;
    unsigned flags = 0;
    const std::uint32_t values[] = {write, access, create};
    for (int i = 0; i < 3; ++i) {
        if (!values[i]) continue;
        flags |= 1u << i;
        std::string v(4, '\0');
        putLe32(v, 0, values[i]);
        times += v;
    }
    std::string block = "UT";
    block += static_cast<char>((times.size() + 1) & 0xFF);
    block += '\0';
    block += static_cast<char>(flags);
    return block + times;
}
