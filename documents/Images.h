#pragma once
// Image files for the documents, decoded into cairo image surfaces.
#include <cairo.h>

#include <memory>
#include <string>

#include "platform/Files.h"

namespace documents {

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// The largest image the documents take: an A4 page's pixels at 600 dots per
// inch, either way round. Image files come from an installation or a drive;
// their headers are checked against this before any pixel memory is taken.
inline constexpr int kMaxImageSide = 7016;
inline constexpr long long kMaxImagePixels = 4961LL * 7016LL;

// True for a width and height within those limits (and above 0).
bool imageSizeAllowed(long long width, long long height);

// A PNG file; null when it cannot be read or is too large.
Surface loadPng(const platform::Path& file);
// A JPEG file, with its original bytes attached so that a PDF surface embeds
// them as they are; null when it cannot be read or is too large.
Surface loadJpeg(const platform::Path& file);
// A PNG or JPEG file, told apart by its first bytes; null for anything else.
Surface loadImage(const platform::Path& file);

// The pixels as 8-bit RGB rows, laid over white: paper is white, and an
// alpha channel would keep a PDF image from being compressed.
std::string flattenToRgb(cairo_surface_t* image);

// A PNG file as a PDF document embeds it. A large image is kept as a JPEG
// stream laid over white, which a document embeds as it is, without
// compressing it again; a small one as RGB rows with its alpha channel
// beside them (empty when it is opaque), so that what lies below shows
// through around its shapes.
struct PdfImage {
    int width = 0;
    int height = 0;
    std::string jpeg;
    std::string rgb;
    std::string alpha;
};

// From this many pixels on an image is kept as JPEG.
inline constexpr long long kJpegImagePixels = 512LL * 512LL;

// The PNG file prepared for embedding; null when it cannot be read. Each file
// is prepared once while the program runs, and again only when it changed
// (its size or modification time).
std::shared_ptr<const PdfImage> pdfImage(const platform::Path& file);

}  // namespace documents
