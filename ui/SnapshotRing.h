#pragma once
// The ring of the last 100 painted screens, each kept as a JPEG image, so
// that a system-state snapshot holds what the operator saw before a fault.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Files.h"
#include "ui/Canvas.h"

// Encodes an opaque picture as JPEG (quality 75); false when it cannot.
bool encodeJpeg(const ui::Image& image, std::vector<std::uint8_t>& out);

class SnapshotRing {
public:
    static constexpr int kSlots = 100;

    // Encodes the frame into the next slot, replacing what the slot held.
    void add(const ui::Image& frame);
    // The slot written next.
    int index() const { return _index; }
    const std::vector<std::uint8_t>& slot(int i) const { return _slots[std::size_t(i)]; }
    // Writes the non-empty slots, oldest first, as pic001.jpg, pic002.jpg ...
    // into the folder; returns the number of pictures written whole.
    int dump(const platform::Path& folder) const;
    // The number of frames held (the non-empty slots).
    int frames() const;

private:
    std::array<std::vector<std::uint8_t>, kSlots> _slots;
    int _index = 0;
};
