/*
 * Loads PNG and JPEG files into cairo surfaces and prepares PNG files as plain pixel or JPEG data
 * for a PDF. loadImage picks the decoder by the first bytes of the file, and both decoders check
 * the size in the header before any pixels are decoded. pdfImage goes through loadPng, then splits
 * the pixels into colour and alpha or compresses a large picture, and keeps the result in a cache
 * guarded by a mutex. Failures are returned as null, without a reason.
 */
#include "documents/Images.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace documents {

namespace {

// Takes ownership at once. Cairo reports a failure by a surface in an error state rather than by
// null, so the status has to be asked for; a failed surface is released here.
Surface checked(cairo_surface_t* surface) {
    Surface result(surface);
    if (!result || cairo_surface_status(result.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return result;
}

// manager has to stay the first member: the library hands back only a pointer to it, which
// onJpegError casts to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
    // The library requires that this handler does not return; its default one ends the process.
    // The jump lands in the setjmp of the function that is decoding or encoding.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The library's default prints its messages to stderr.
void ignoreJpegMessage(j_common_ptr) {}

// Decodes into `surface` (made here); false on any decoder error. Kept free of
// objects with destructors, since the decoder's errors return by longjmp.
bool decodeJpeg(const std::string& bytes, cairo_surface_t** surface) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    *surface = nullptr;
    // Set before the decompressor is created, since creating it can already report an error.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Checked as soon as the header is read, before memory for the picture is taken.
    if (!imageSizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Greyscale and YCbCr files are converted by the library. A file it cannot convert to RGB,
    // such as CMYK, ends in the error handler.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                          static_cast<int>(info.output_height));
    // The loop below reads three bytes a pixel, so another component count is refused.
    if (cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    unsigned char* data = cairo_image_surface_get_data(*surface);
    int stride = cairo_image_surface_get_stride(*surface);
    // The row comes from the decompressor's own pool and is freed with it, on the error path too.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline. The stride is in bytes and may be
        // larger than four times the width.
        std::uint32_t* out = reinterpret_cast<std::uint32_t*>(data + stride * info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        // Cairo keeps a pixel as one 32-bit number in the machine's byte order, so it is built by
        // shifts: the bytes 10, 20, 30 (hex) become 0xFF102030.
        for (JDIMENSION x = 0; x < info.output_width; ++x)
            out[x] = 0xFF000000u | (std::uint32_t(row[0][3 * x]) << 16) |
                     (std::uint32_t(row[0][3 * x + 1]) << 8) | row[0][3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Cairo has to be told about pixels written behind its back.
    cairo_surface_mark_dirty(*surface);
    return true;
}

// Encodes 8-bit RGB rows as a JPEG stream into `out` (malloc'ed by the
// library, freed by the caller); false on any encoder error. Kept free of
// objects with destructors, since the encoder's errors return by longjmp.
bool encodeJpeg(const unsigned char* rgb, int width, int height, unsigned char** out,
                unsigned long* size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // The library enlarges the buffer as needed; its final address and length are in out and size
    // once jpeg_finish_compress has returned.
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Line art: a high quality and no colour subsampling keep thin coloured
    // lines clean.
    jpeg_set_quality(&info, 95, TRUE);
    for (int c = 0; c < 3; ++c) {
        // Has to come after jpeg_set_defaults, which gives the first component 2 x 2, and before
        // jpeg_start_compress.
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows follow each other without padding, as flattenToRgb writes them. The cast only suits
        // the library's type; the encoder reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// There are three outcomes: a large picture becomes a JPEG flattened over white, one without an
// alpha channel becomes plain RGB, and the rest become RGB with a separate alpha plane. A file
// that loadPng refuses, JPEG files included, gives null.
std::shared_ptr<const PdfImage> preparePdfImage(const platform::Path& file) {
    Surface png = loadPng(file);
    if (!png) return nullptr;
    auto image = std::make_shared<PdfImage>();
    cairo_surface_t* surface = png.get();
    cairo_surface_flush(surface);
    image->width = cairo_image_surface_get_width(surface);
    image->height = cairo_image_surface_get_height(surface);
    const bool large = static_cast<long long>(image->width) * image->height >= kJpegImagePixels;
    if (large) {
        const std::string rgb = flattenToRgb(surface);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        const bool ok = encodeJpeg(reinterpret_cast<const unsigned char*>(rgb.data()), image->width,
                                   image->height, &out, &size);
        if (ok) image->jpeg.assign(reinterpret_cast<const char*>(out), size);
        std::free(out);
        if (!ok) return nullptr;
        return image;
    }
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        image->rgb = flattenToRgb(surface);
        return image;
    }
    // Cairo keeps colours premultiplied by their alpha: divided back out.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image->rgb.reserve(std::size_t(image->width) * image->height * 3);
    image->alpha.reserve(std::size_t(image->width) * image->height);
    bool opaque = true;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(stride) * y);
        for (int x = 0; x < image->width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            opaque = opaque && a == 255;
            for (int shift : {16, 8, 0}) {
                const unsigned c = (p >> shift) & 0xFF;
                // Adding a / 2 rounds to the nearest value: colour 64 at alpha 128 gives (16320 +
                // 64) / 128 = 128. A fully transparent pixel has no colour to recover; it becomes
                // white, which also avoids dividing by zero.
                image->rgb.push_back(static_cast<char>(a == 0 ? 255 : (c * 255 + a / 2) / a));
            }
            image->alpha.push_back(static_cast<char>(a));
        }
    }
    // An empty alpha plane means opaque, so a picture whose pixels all have alpha 255 carries no
    // mask.
    if (opaque) image->alpha.clear();
    return image;
}

}  // namespace

// An entry is valid while the file's size and modification time stay the same; a changed file is
// prepared again and replaces it.
std::shared_ptr<const PdfImage> pdfImage(const platform::Path& file) {
    struct Entry {
        std::uintmax_t size;
        std::filesystem::file_time_type time;
        std::shared_ptr<const PdfImage> image;
    };
    // A handful of protocol images: the header logos, the diagrams, the dots.
    constexpr std::size_t kMaxEntries = 16;
    static std::mutex lock;
    static std::map<platform::Path, Entry> prepared;

    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return nullptr;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto it = prepared.find(file);
        if (it != prepared.end() && it->second.size == size && it->second.time == time)
            return it->second.image;
    }
    // Runs without the lock, so a slow picture does not hold up other threads. Two threads may
    // prepare the same file at once; the later one's entry stays, and both results remain usable.
    std::shared_ptr<const PdfImage> image = preparePdfImage(file);
    // Failures are not cached, so the next call tries the file again.
    if (!image) return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    // A new path arriving at a full cache empties it whole; replacing an entry does not. Pictures
    // still in use live on through their shared pointers.
    if (prepared.size() >= kMaxEntries && !prepared.count(file)) prepared.clear();
    // Size and time were read before the pixels, so a change to either during the preparation
    // makes the next call prepare the file again.
    prepared[file] = {size, time, image};
    return image;
}

// The sides are tested before the product, so two huge numbers from a damaged header are never
// multiplied.
bool imageSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

Surface loadPng(const platform::Path& file) {
    std::optional<std::string> bytes = platform::readFile(file);
    // The signature, then the IHDR chunk: length, "IHDR", width and height
    // as big-endian 32-bit numbers.
    if (!bytes || bytes->size() < 24 || bytes->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes->compare(12, 4, "IHDR") != 0)
        return nullptr;
    auto number = [&](std::size_t at) {
        // The bytes 00 00 02 80 give 2 x 256 + 128 = 640.
        long long n = 0;
        for (std::size_t i = 0; i < 4; ++i)
            n = (n << 8) | static_cast<unsigned char>((*bytes)[at + i]);
        return n;
    };
    // Width is at byte 16 and height at byte 20, which is why at least 24 bytes are required
    // above.
    if (!imageSizeAllowed(number(16), number(20))) return nullptr;
    struct Reader {
        const std::string& bytes;
        std::size_t at = 0;
    } reader{*bytes};
    // Captures nothing, so it converts to the plain function pointer cairo wants; the position
    // travels through closure.
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // at never passes the size, so the subtraction cannot wrap. A file that ends early gives a
        // read error, which checked turns into null.
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    return checked(cairo_image_surface_create_from_png_stream(read, &reader));
}

Surface loadJpeg(const platform::Path& file) {
    std::optional<std::string> bytes = platform::readFile(file);
    if (!bytes) return nullptr;
    cairo_surface_t* decoded = nullptr;
    bool ok = decodeJpeg(*bytes, &decoded);
    // Owned before the result is looked at, since a decoder error may leave a half-filled surface
    // behind.
    Surface surface(decoded);
    if (!ok) return nullptr;
    // With the original bytes attached, cairo can put the JPEG itself into a PDF instead of the
    // decoded pixels. They are copied with malloc because cairo releases them through std::free.
    // If attaching fails, the copy is freed here and the surface is still returned.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes->size()));
    if (copy) {
        std::memcpy(copy, bytes->data(), bytes->size());
        if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, bytes->size(),
                                        std::free, copy) != CAIRO_STATUS_SUCCESS)
            std::free(copy);
    }
    return surface;
}

// The content decides, not the file name. A file shorter than a signature matches neither and
// gives null.
Surface loadImage(const platform::Path& file) {
    platform::File f = platform::openFile(file, platform::OpenMode::Read);
    if (!f) return nullptr;
    std::optional<std::string> head = f.readAll(4);
    if (!head) return nullptr;
    if (head->rfind("\x89PNG", 0) == 0) return loadPng(file);
    if (head->rfind("\xFF\xD8", 0) == 0) return loadJpeg(file);
    return nullptr;
}

// Returns three bytes a pixel, top row first and without padding. The surface must have 32-bit
// pixels, since each row is read as 32-bit numbers.
std::string flattenToRgb(cairo_surface_t* image) {
    // Finishes any drawing still pending before the pixels are read directly.
    cairo_surface_flush(image);
    int width = cairo_image_surface_get_width(image);
    int height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    bool alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::string rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(stride) * y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            // Premultiplied colour over white: c + (255 - a).
            unsigned white = alpha ? 255u - (p >> 24) : 0u;
            // The sum stays within 255 because a premultiplied colour is never above its alpha:
            // black at alpha 128 gives 0 + 127, a mid grey. Without an alpha channel the top byte
            // has no meaning, so nothing is added.
            rgb.push_back(static_cast<char>(((p >> 16) & 0xFF) + white));
            rgb.push_back(static_cast<char>(((p >> 8) & 0xFF) + white));
            rgb.push_back(static_cast<char>((p & 0xFF) + white));
        }
    }
    return rgb;
}

}  // namespace documents
