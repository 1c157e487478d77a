#include "ui/StripPainter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "dsp/Fft.h"

namespace {

// Values are drawn as whole numbers; one far outside the int range (a
// screen's maximum far below its samples) is held at the range's end.
int toInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

}  // namespace

void StripPainter::prepare(int mode) {
    _mode = mode;
    const int inner = _width - 2 * _margin;
    if (mode == kTime) {
        _pointsPerSection = _sections > 0 ? inner / _sections : 0;
        _points.assign(std::size_t(std::max(_pointsPerSection, 0)), ui::Point{});
        return;
    }

    // One transform per channel over the first half of the smallest power
    // of two that holds the whole record.
    const long total = long(_samplesPerSection) * std::max(_sections, 0);
    std::size_t powerOfTwo = 1;
    while (long(powerOfTwo) < total)
        powerOfTwo <<= 1;
    const std::size_t points = powerOfTwo / 2;
    const std::size_t bins = points / 2;
    const int channels = channelCount();
    const double half = double(bins);

    // Bin j of channel k at j * channels + k + 1: the addressing of the
    // samples with column 0 left out.
    std::vector<int> spectra(bins * std::size_t(channels) + 1, 0);
    _maxima.assign(std::size_t(channels), 0);
    _spectrum.assign(2 * points, 0.0);
    for (int k = 0; k < channels && bins > 0; ++k) {
        for (std::size_t j = 0; j < points; ++j) {
            _spectrum[2 * j] = sample(int(j), k);
            _spectrum[2 * j + 1] = 0;
        }
        dsp::fft(_spectrum.data(), points);
        int& maximum = _maxima[std::size_t(k)];
        for (std::size_t j = 0; j < bins; ++j) {
            const double re = _spectrum[2 * j], im = _spectrum[2 * j + 1];
            double v = 0;
            if (mode == kMagnitude) {
                v = std::sqrt(re * re + im * im) / half;
            } else if (mode == kPhase) {
                // The real part is the first argument: the phase the
                // screens have always shown.
                v = std::atan2(re, im) * 180 / std::numbers::pi;
            } else {
                const double power = (re / half) * (re / half) + (im / half) * (im / half);
                v = power > 0 ? std::max(10 * std::log10(power), double(kLevelFloorDb))
                              : double(kLevelFloorDb);
            }
            const int value = toInt(v);
            spectra[j * std::size_t(channels) + std::size_t(k) + 1] = value;
            maximum = std::max(maximum, value);
        }
    }
    _samples = std::move(spectra);
    _columns = channels;
    _spectra = true;
    _samplesPerSection = int(bins);
    _sections = 1;
    _pointsPerSection = inner;
    _points.assign(std::size_t(std::max(_pointsPerSection, 0)), ui::Point{});
}

void StripPainter::drawStrip(int x, int y, int channel, int gainFactor, int zoom) {
    if (!_canvas) return;
    _x0 = x;
    _midY = y + _height / 2;
    const ui::Rect strip{x, y - 2, _width - 17, _height + 4};
    _canvas->fillRect(strip, _background);

    if (_mode == kTime && _captionFont) {
        const double peak = _fullScale > 0 ? maximum(channel) * 100.0 / _fullScale : 0.0;
        char caption[64];
        const int length = std::snprintf(caption, sizeof caption, "%d : %.1f%%",
                                         gainFactor > 0 ? 1000 / gainFactor : 0, peak);
        const std::wstring text(caption, caption + std::clamp(length, 0, int(sizeof caption) - 1));
        _canvas->drawText(text, *_captionFont, _captionColor,
                          ui::Rect::fromEdges(x + _margin, y + 8, x + _margin + 200, y + 58),
                          ui::TextFlags::Left | ui::TextFlags::Top | ui::TextFlags::SingleLine);
    }
    if (_mode != kMagnitude) _canvas->line(x, _midY, x + _width - 2 * _margin, _midY, _lineColor);
    for (int i = 1; i < _sections; ++i) {
        const int sx = x + i * _pointsPerSection;
        _canvas->line(sx, y, sx, y + _height, _lineColor);
    }
    // Phases and levels below 0 dB reach past a maximum taken from 0: the
    // curve stays on its own strip.
    _canvas->pushClip(strip);
    drawCurve(channel, zoom);
    _canvas->popClip();
}

void StripPainter::drawCurve(int channel, int zoom) {
    if (!_canvas) return;
    std::vector<ui::Point> centred;
    std::vector<ui::Rect> columns;
    for (int i = 0; i < _sections; ++i) {
        const int count = sectionPoints(channel, zoom, i);
        if (count < 2) continue;
        if (_curveWidth <= 1) {
            // The one-pixel trace as vertical runs, one per pixel column
            // from the curve's height at the column to that at the next: the
            // pixels a line without anti-aliasing sets, filled as boxes in a
            // fraction of the time cairo takes to stroke the steep segments
            // of a phase or a noisy signal.
            columns.clear();
            for (int j = 0; j + 1 < count; ++j) {
                const ui::Point& p = _points[std::size_t(j)];
                const ui::Point& q = _points[std::size_t(j + 1)];
                const int dx = std::max(int(q.x - p.x), 1);
                for (int c = 0; c < dx; ++c) {
                    const double ya = p.y + (q.y - p.y) * c / dx;
                    const double yb = p.y + (q.y - p.y) * (c + 1) / dx;
                    const int top = int(std::lround(std::min(ya, yb)));
                    const int bottom = int(std::lround(std::max(ya, yb)));
                    // Within a column the run ends where the next begins.
                    const int last = bottom > top ? bottom - 1 : bottom;
                    columns.push_back(ui::Rect{int(p.x) + c, top, 1, last - top + 1});
                }
            }
            const ui::Point& end = _points[std::size_t(count - 1)];
            columns.push_back(ui::Rect{int(end.x), int(end.y), 1, 1});
            _canvas->fillRects(columns, _curveColor);
            continue;
        }
        // Whole-pixel points drawn through the pixel centres, so that the
        // pen lies symmetric about the curve's pixels.
        centred.assign(_points.begin(), _points.begin() + count);
        for (auto& p : centred) {
            p.x += 0.5;
            p.y += 0.5;
        }
        _canvas->polyline(centred, _curveColor, _curveWidth);
    }
}

StripPainter::Decimation StripPainter::decimation(int zoom) const {
    const int s = _samplesPerSection, p = _pointsPerSection;
    if (s <= 0 || p <= 0) return {0, 1};
    int a = 0, b = 1;
    switch (zoom) {
        case 1:
            a = s / 40;
            break;
        case 2:
            a = s / 20;
            break;
        case 3:
            a = s / 10;
            b = 5;
            break;
        case 4:
            a = s / 5;
            b = 10;
            break;
        default:
            // At most one point per pixel.
            b = s > p ? (s + p - 1) / p : 1;
            a = s / b;
            break;
    }
    return {std::min(p, a), b};
}

int StripPainter::sectionPoints(int channel, int zoom, int section) {
    const auto [count, group] = decimation(zoom);
    if (count <= 0 || channel < 0 || channel >= channelCount()) return 0;
    const int max = maximum(channel);
    // A channel whose maximum is 0 (silent, or a level spectrum below 0 dB
    // throughout) has no scale: its curve is a flat line.
    double scale = max > 0 ? _height * 0.5 / max : 0.0;
    if (_mode == kMagnitude) scale *= 2;
    const int bottom = _midY + _height / 2;
    const double step = double(_pointsPerSection) / count;
    // Each section shows its own revolution of the record.
    const long first = long(section) * _samplesPerSection;
    if (_points.size() < std::size_t(count)) _points.resize(std::size_t(count));

    int made = 0;
    for (int j = 0; j < count; ++j) {
        const long start = first + long(j) * group;
        if (start + group > rows()) break;
        double y = 0;
        if (_mode == kMagnitude) {
            int largest = sample(int(start), channel);
            for (int q = 1; q < group; ++q)
                largest = std::max(largest, sample(int(start + q), channel));
            y = bottom - largest * scale;
        } else {
            double sum = 0;
            for (int q = 0; q < group; ++q)
                sum += sample(int(start + q), channel);
            y = _midY - sum / group * scale;
        }
        const int x = _x0 + section * _pointsPerSection + int(step * j);
        _points[std::size_t(made++)] = ui::Point{double(x), double(toInt(y))};
    }
    return made;
}

int StripPainter::channelCount() const {
    return std::max(_spectra ? _columns : _columns - 1, 0);
}

int StripPainter::sample(int row, int channel) const {
    if (row < 0 || channel < 0 || channel >= channelCount()) return 0;
    const std::size_t index = std::size_t(row) * std::size_t(_columns) + std::size_t(channel) + 1;
    return index < _samples.size() ? _samples[index] : 0;
}

int StripPainter::maximum(int channel) const {
    return channel >= 0 && std::size_t(channel) < _maxima.size() ? _maxima[std::size_t(channel)]
                                                                 : 0;
}

int StripPainter::rows() const {
    // The rows whose every channel lies inside the samples: the last channel
    // of row r stands at r * _columns + channelCount().
    const long size = long(_samples.size()), last = channelCount();
    if (_columns <= 0 || size <= last) return 0;
    return int((size - 1 - last) / _columns + 1);
}
