#pragma once
// StripPainter: the raw vibration signal of the last revolutions, or its
// spectrum, as one horizontal strip per measuring channel (the process
// status screen). The screen fills the painter for one paint with a copy of
// the machine's revolution record, calls prepare with the display mode and
// then drawStrip for every channel: a painter serves one paint, since its
// spectra replace the samples it was given.
//
// The samples are rows of `_columns` ints: row s, column c at index
// s * _columns + c; column 0 is no channel, channel k (from 0) is column
// k + 1. In time mode a strip shows `_sections` revolutions side by side; the
// spectrum modes replace the samples by one spectrum per channel.
#include <vector>

#include "ui/Canvas.h"

class StripPainter {
public:
    enum Mode : int { kTime = 0, kMagnitude = 1, kPhase = 2, kLevel = 3 };
    // The level of a bin without any magnitude: the logarithm of 0 has no
    // value, and no sample of the board is this far below one step of it.
    static constexpr int kLevelFloorDb = -100;

    // Stores the mode; a spectrum mode replaces the samples by spectra and
    // sets the maxima. Computes the points per section.
    void prepare(int mode);
    // One strip with its top left corner at (x, y) for channel k (from 0);
    // gainFactor is the channel's 1000, 100, 10 or 1; zoom 0 to 4.
    void drawStrip(int x, int y, int channel, int gainFactor, int zoom);
    // The curve of one channel, one polyline per section.
    void drawCurve(int channel, int zoom);

    // How drawCurve decimates: `count` points per section, each made of a
    // group of `group` samples.
    struct Decimation {
        int count;
        int group;
    };
    Decimation decimation(int zoom) const;
    // Fills _points with the curve of one section and returns how many
    // points it has: a point whose group would reach past the last sample of
    // the record is left out.
    int sectionPoints(int channel, int zoom, int section);
    // Sample row `row` of channel k, 0 outside the samples.
    int sample(int row, int channel) const;

    // The target and the look (as the process screen draws them).
    ui::Canvas* _canvas = nullptr;
    const ui::Font* _captionFont = nullptr;
    ui::Color _captionColor = ui::rgb(255, 255, 255);
    ui::Color _background = ui::rgb(100, 100, 100);
    ui::Color _curveColor = ui::rgb(0, 255, 0, 0x96);
    double _curveWidth = 1;
    ui::Color _lineColor = ui::rgb(255, 255, 255);

    std::vector<ui::Point> _points;
    std::vector<int> _samples;
    int _samplesPerSection = 0;
    int _sections = 1;
    int _columns = 1;
    int _width = 0;
    int _pointsPerSection = 0;
    int _height = 275;
    int _margin = 0;
    // Per channel: the largest absolute sample (time mode, set by the
    // screen) or the largest spectrum value (set by prepare).
    std::vector<int> _maxima;
    int _fullScale = 0;
    int _x0 = 0, _midY = 0;
    std::vector<double> _spectrum;
    int _mode = kTime;

private:
    bool _spectra = false;  // the samples have been replaced by spectra

    int maximum(int channel) const;
    int channelCount() const;
    // Sample rows the record holds for one channel.
    int rows() const;
};
