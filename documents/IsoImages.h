#pragma once
// The diagram images of the machine-test protocol, drawn here: the scheme of
// the test rotor, the chart paper of the Umar check, the ring diagram of the
// URR test and the two dots that mark the measured points. The pages place
// the dots by the pixel layout of these images, so the geometry below and
// the evaluations share one set of numbers.
#include <string>

#include "platform/Files.h"

namespace documents {

inline constexpr const char* kIsoSchemeImage = "iso_scheme.png";
inline constexpr const char* kUmarSchemeImage = "umar_scheme.png";
inline constexpr const char* kUrrSchemeImage = "urr_scheme.png";
inline constexpr const char* kIsoDot1Image = "dot1.png";  // test plane 1
inline constexpr const char* kIsoDot2Image = "dot2.png";  // test plane 2

// The pixel size of the two diagrams (square images).
inline constexpr int kUmarSchemePixels = 1805;
inline constexpr int kUrrSchemePixels = 1893;

// Draws every image that `folder` does not hold yet into it (the folder is
// made when missing). False when one could not be written; the protocol then
// goes without that image.
bool writeIsoImages(const platform::Path& folder);

}  // namespace documents
