#pragma once
// The certification files of the tare mode (working folder, narrow text,
// decimal point "."): "cert_data.txt", the frequencies of a certification
// run with their reference values, and "cert_tab.txt", the correction
// factors per frequency and plane found by the channel calibrations.
#include <array>
#include <optional>
#include <string>
#include <vector>

struct CertPoint {
    double frequency = 0;  // Hz
    double reference = 0;
};

struct CertRow {
    double frequency = 0;             // Hz
    std::array<double, 4> factors{};  // planes 1-4; 0: none
};

inline constexpr const char* kCertDataFile = "cert_data.txt";
inline constexpr const char* kCertTableFile = "cert_tab.txt";

// The frequencies a tare measurement takes: at least one period in a
// revolution block, at most 10 kHz, well below half the board's sample rate.
inline constexpr double kMinTareFrequency = 1;
inline constexpr double kMaxTareFrequency = 10000;
bool isTareFrequency(double hz);

// The pairs of "cert_data.txt" up to the end or the first line that does not
// give two numbers or whose frequency is no tare frequency; none read: the
// built-in list.
std::vector<CertPoint> readCertData(const std::string& path = kCertDataFile);
const std::vector<CertPoint>& builtInCertData();

// The rows of "cert_tab.txt" up to the end or the first line that does not
// give five numbers; a missing file gives an empty table.
std::vector<CertRow> readCertTable(const std::string& path = kCertTableFile);
// Rewrites the table whole; false when it could not be written (the rows
// then stay in memory only).
bool writeCertTable(const std::vector<CertRow>& rows, const std::string& path = kCertTableFile);

// The factor applied at frequency F for plane index `index`: that of the
// last row within 0.01 Hz of F whose factor for the plane is above 0; 1 when
// there is none.
double certFactor(const std::vector<CertRow>& rows, double frequency, int index);

// The physical value of a channel's amplitude: amplitude x 1000 / sensorsMkm
// / boardConvertK / sensorsK; 0 when any of the three is 0 (never a division
// by zero).
double physicalValue(double amplitude, double sensorsMkm, double boardConvertK, double sensorsK);

// A channel calibration's factor: reference / mean; none when the mean is 0
// or the result is no finite number (nothing is then written).
std::optional<double> calibrationFactor(double reference, double total, int count);

// Samples per period of F in a block of `points`: none when F is not above 0
// or above the points (a period shorter than one sample).
std::optional<int> samplesPerPeriod(int points, double frequency);
// Warm-up blocks: 10 above 12 Hz, else int(F) - 1.
int warmUpBlocks(double frequency);
