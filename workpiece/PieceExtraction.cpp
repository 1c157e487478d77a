// The workpiece's side of the synchronous vibration extraction: the settings
// and parameters a measurement starts with, and the operations the machine's
// worker thread and the screens reach the extraction through.
#include <algorithm>

#include "settings/Settings.h"
#include "workpiece/Piece.h"

using namespace workpiece;

// Gathers the settings and the stored parameters for a measurement and hands the machine's calls
// on to the signal extraction. A measurement begins with initExtraction, which passes the gathered
// parameters on and clears the scales and spectrum frequencies kept in Piece. resetChannel then
// notes the scale of each channel it restarts, so it has to follow that clearing. The remaining
// operations keep no state in Piece.
ExtractionParams Piece::extractionParams() {
    const Config& settings = mainConfig();
    ExtractionParams p;
    p.channels = std::min(_storage.countPlanes(true), SignalExtraction::kMaxChannels);
    p.measureDelta = settings.item(setting::measureDelta).getFloat();
    p.constantTerm = settings.item(setting::measureNewSumAlg).getBool();
    p.resonantFilter = settings.item(setting::resonantFilter).getBool();
    p.speed = _storage.getSpeed();
    for (int i = 0; i < 4; ++i)
        p.phaseShift[static_cast<std::size_t>(i)] = settings.item(setting::phaseShift).getFloat(i);
    p.sessionCount = getSessionCount();
    return p;
}

// The parameters are collected at this call, so a setting changed during a measurement reaches the
// extraction with the next call.
void Piece::initExtraction() {
    _extraction.initExtraction(extractionParams());
    _fitScales.fill(0);
    // Relaxed stores suffice because each value stands alone and publishes no other data.
    for (std::atomic<double>& f : _dftFreqs)
        f.store(0.0, std::memory_order_relaxed);
}

bool Piece::processRevolutions(std::vector<std::int32_t>& samples, bool accumulateOnly) {
    return _extraction.processRevolutions(samples, accumulateOnly);
}

void Piece::resetChannel(int channel, int scale, int sensor) {
    _extraction.resetChannel(channel, scale, sensor);
    // The extraction gets the call for whatever channel is given; the scale is noted just for
    // channels it currently runs.
    if (channel >= 0 && channel < _extraction.channelCount())
        _fitScales[static_cast<std::size_t>(channel)] = scale;
}

void Piece::storeSample(double amplitude, double phaseRad, double phaseDeg, int scale, int sensor) {
    _extraction.storeSample(amplitude, phaseRad, phaseDeg, scale, sensor);
}

void Piece::addSnapshot(int speed, bool newData) {
    _extraction.addSnapshot(speed, newData);
}

const SignalSample* Piece::getSampleSet(int set) {
    return _extraction.getSampleSet(set);
}

const SignalSample* Piece::getAveraged() {
    return _extraction.getAveraged();
}

bool Piece::hasNewData() {
    return _extraction.hasNewData();
}

void Piece::storeSeries(int slot) {
    _extraction.storeSeries(slot);
}

void Piece::getReferenceValue(int channel, double* amplitude, double* degrees) {
    _extraction.getReferenceValue(channel, amplitude, degrees);
}

// The stored accuracy goes in with the three configured counts, and extractionParams uses this
// same result.
int Piece::getSessionCount() {
    const Config::Item& sessions = mainConfig().item(setting::sessions);
    return SignalExtraction::sessionCount(
        {sessions.getInt(0), sessions.getInt(1), sessions.getInt(2)}, _storage.getAccuracy());
}
