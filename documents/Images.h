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

}  // namespace documents
