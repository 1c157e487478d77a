#include "ui/SnapshotRing.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <bit>
#include <string_view>

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own handler ends the process; this one returns to the encoder.
void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

bool encodeJpeg(const ui::Image& image, std::vector<std::uint8_t>& out) {
    static_assert(std::endian::native == std::endian::little,
                  "the 32-bit pixel words are read as B, G, R, X bytes");
    out.clear();
    if (!image.valid()) return false;
    const std::uint8_t* pixels = image.data();
    const int rowBytes = image.stride();
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Locals changed after setjmp are not read after a longjmp back here.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        out.clear();
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

void SnapshotRing::add(const ui::Image& frame) {
    // A failed encoding leaves the slot empty rather than holding an older
    // frame under a newer place in the ring.
    encodeJpeg(frame, _slots[std::size_t(_index)]);
    _index = (_index + 1) % kSlots;
}

int SnapshotRing::frames() const {
    int n = 0;
    for (const auto& data : _slots)
        if (!data.empty()) ++n;
    return n;
}

int SnapshotRing::dump(const platform::Path& folder) const {
    // The slot written next holds the oldest frame of a full ring, so the
    // walk starts there.
    int written = 0;
    int number = 0;
    for (int i = 0; i < kSlots; ++i) {
        const auto& data = _slots[std::size_t((_index + i) % kSlots)];
        if (data.empty()) continue;
        char name[32];
        std::snprintf(name, sizeof name, "pic%03d.jpg", number + 1);
        const platform::Path path = platform::joinPath(folder, name);
        platform::File file = platform::openFile(path, platform::OpenMode::Truncate);
        // The number counts the pictures taken, so a file that cannot be
        // written leaves a gap rather than renumbering the later ones; what
        // a full disk left of it goes, and only whole pictures are counted.
        ++number;
        if (file &&
            file.write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
            ++written;
            continue;
        }
        file.close();
        platform::removeFile(path);
    }
    return written;
}
