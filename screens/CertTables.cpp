/*
 * Loads the certification points and the correction table from text files, writes the table back
 * and does the arithmetic of a channel calibration. The factor that calibrationFactor finds is the
 * kind of number a CertRow holds for a plane, and certFactor looks it up again by frequency. Apart
 * from the constant built-in list, nothing is kept between calls: the caller holds the rows and
 * passes them in.
 */
#include "screens/CertTables.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/Files.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

const std::vector<CertPoint>& builtInCertData() {
    static const std::vector<CertPoint> list = {{3, 27629586}, {10, 2486663}, {40, 155416},
                                                {80, 38854},   {160, 9714},   {200, 6217},
                                                {400, 1554},   {500, 995}};
    return list;
}

std::vector<CertPoint> readCertData(const std::string& path) {
    std::vector<CertPoint> points;
    if (File f{std::fopen(path.c_str(), "r")}) {
        CertPoint p;
        // A line that gives only one number may already have changed p, but the count is then not
        // 2, so the half-read point is never stored.
        while (std::fscanf(f.get(), "%lg,%lg\n", &p.frequency, &p.reference) == 2)
            points.push_back(p);
    }
    if (points.empty()) return builtInCertData();
    return points;
}

std::vector<CertRow> readCertTable(const std::string& path) {
    std::vector<CertRow> rows;
    File f{std::fopen(path.c_str(), "r")};
    // Unlike the points, the table has no built-in substitute: with no rows certFactor answers 1
    // for each plane, which leaves values uncorrected.
    if (!f) return rows;
    CertRow r;
    while (std::fscanf(f.get(), "%lg,%lg,%lg,%lg,%lg\n", &r.frequency, &r.factors[0], &r.factors[1],
                       &r.factors[2], &r.factors[3]) == 5)
        rows.push_back(r);
    return rows;
}

bool writeCertTable(const std::vector<CertRow>& rows, const std::string& path) {
    // Rewritten as a whole: a kill or a power cut leaves the old table or the
    // new one, never an empty one.
    std::string text;
    for (const CertRow& r : rows) {
        char line[160];
        // %lg keeps six significant digits, so a factor of 1.2345678 comes back from the file as
        // 1.23457.
        const int n = std::snprintf(line, sizeof line, "%lg,%lg,%lg,%lg,%lg\n", r.frequency,
                                    r.factors[0], r.factors[1], r.factors[2], r.factors[3]);
        if (n < 0 || std::size_t(n) >= sizeof line) return false;
        text.append(line, std::size_t(n));
    }
    return platform::replaceFile(path, text);
}

double certFactor(const std::vector<CertRow>& rows, double frequency, int index) {
    if (index < 0 || index > 3) return 1;
    double factor = 1;
    // The scan doesn't stop at a match, so later rows override earlier ones. A request for 80.005
    // Hz matches a row of 80, and a 0 in that row leaves the factor found before it.
    for (const CertRow& r : rows)
        if (std::fabs(r.frequency - frequency) <= 0.01 && r.factors[std::size_t(index)] > 0)
            factor = r.factors[std::size_t(index)];
    return factor;
}

double physicalValue(double amplitude, double sensorsMkm, double boardConvertK, double sensorsK) {
    if (sensorsMkm == 0 || boardConvertK == 0 || sensorsK == 0) return 0;
    return amplitude * 1000 / sensorsMkm / boardConvertK / sensorsK;
}

// With reference 1554 and a total of 15000 over 10 readings, the mean is 1500 and the factor
// 1.036.
std::optional<double> calibrationFactor(double reference, double total, int count) {
    if (count <= 0) return std::nullopt;
    const double mean = total / count;
    if (mean == 0) return std::nullopt;
    const double factor = reference / mean;
    if (!std::isfinite(factor)) return std::nullopt;
    return factor;
}

std::optional<int> samplesPerPeriod(int points, double frequency) {
    // Written as a negated comparison so that a NaN frequency is refused too.
    if (!(frequency > 0) || points <= 0 || frequency > points) return std::nullopt;
    // The fraction is cut off: 1000 points at 30 Hz give 33 samples, not 33.3.
    const int n = int(points / frequency);
    if (n <= 0) return std::nullopt;
    return n;
}

int warmUpBlocks(double frequency) {
    return frequency > 12 ? 10 : int(frequency) - 1;
}
