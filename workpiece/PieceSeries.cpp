// The balancing series: the runs in memory, the history file of the series
// (history/<name>(client#doc)_YYYYMMDDhhmmss.dat, in the settings file
// format), its writer and its reader, and the operations that select, step,
// delete, flag and read runs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "platform/Numbers.h"
#include "platform/Text.h"
#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"
#include "workpiece/Solver.h"

using namespace workpiece;

namespace {

constexpr const char* kHistoryFolder = "history";
constexpr const wchar_t* kHistoryExtension = L".dat";
// "_YYYYMMDDhhmmss"
constexpr std::size_t kStampChars = 15;
// The longest file name the system takes, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

constexpr const char* kTimeKey = "d_history_time";
constexpr const char* kValsKey = "d_history_vals";
constexpr const char* kVals2Key = "d_history_vals2";
constexpr const char* kScalesKey = "scales";
constexpr const char* kDeleteKey = "d_history_del";
// Older files: for planes 1-4 D, λ, correction mass and angle, then the four
// amplitudes and the four phases.
constexpr int kValsCount = 24;
constexpr int kVals2Count = 16;

// A character that a file name on this system or on a FAT drive cannot hold.
bool isUnsafeFileChar(wchar_t c) {
    return c < 0x20 || c == 0x7F || std::wcschr(L"/\\:*?\"<>|", c) != nullptr;
}

std::wstring safeFileText(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        if (isUnsafeFileChar(c)) c = L'_';
    return out;
}

// Cuts the text so that its UTF-8 form has at most `bytes` bytes.
std::wstring cutToBytes(const std::wstring& text, std::size_t bytes) {
    std::wstring out;
    std::size_t used = 0;
    for (wchar_t c : text) {
        const std::size_t n = platform::toUtf8(std::wstring_view(&c, 1)).size();
        if (used + n > bytes) break;
        used += n;
        out += c;
    }
    return out;
}

std::wstring historySuffix(std::wstring_view client, std::wstring_view docNumber) {
    if (client.empty() && docNumber.empty()) return {};
    std::wstring suffix = L"(";
    suffix += client;
    if (!client.empty() && !docNumber.empty()) suffix += L"#";
    suffix += docNumber;
    suffix += L")";
    return safeFileText(suffix);
}

bool endsWith(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool endsWithExtension(std::wstring_view name) {
    if (name.size() < 4) return false;
    std::wstring_view tail = name.substr(name.size() - 4);
    for (std::size_t i = 0; i < 4; ++i)
        if (static_cast<wchar_t>(std::towlower(tail[i])) != kHistoryExtension[i]) return false;
    return true;
}

bool allDigits(std::wstring_view text) {
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return !text.empty();
}

int digitsValue(std::wstring_view text) {
    int v = 0;
    for (wchar_t c : text)
        v = v * 10 + (c - L'0');
    return v;
}

void setRunTime(RunRecord& record, int hour, int minute) {
    std::swprintf(record.time, RunRecord::kTimeChars, L"%02d:%02d", hour, minute);
}

constexpr std::uint16_t kLf = 0x0A;
constexpr std::uint16_t kCr = 0x0D;

// The UTF-16LE code unit `i` of a settings-format file's bytes.
std::uint16_t unitAt(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
}

// The byte offset up to which a history file's text is whole, as the
// settings reader takes it: UTF-16LE units up to the first NUL, lines ended
// by LF (by CR alone once no LF is left), a last line without its end not
// taken. What lies beyond it (a line cut off, zero padding, an odd byte) was
// never read, and a line appended after it would be glued to it or hidden.
// A file too large to be read at all keeps everything up to its last line
// end.
std::uint64_t readableEnd(std::string_view bytes, bool read) {
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) { return unitAt(bytes, i); };
    if (!read) {
        for (std::size_t i = units; i > 0; --i)
            if (unit(i - 1) == kLf || unit(i - 1) == kCr) return 2 * i;
        return 2 * units;
    }
    std::size_t n = 0;
    while (n < units && unit(n) != 0)
        ++n;
    std::size_t pos = 0;
    bool lfLeft = true;
    while (pos < n) {
        std::size_t end = pos;
        while (lfLeft && end < n && unit(end) != kLf)
            ++end;
        if (!lfLeft || end == n) {
            lfLeft = false;
            end = pos;
            while (end < n && unit(end) != kCr)
                ++end;
            if (end == n) break;
        }
        pos = end + 1;
        if (pos < n && unit(pos) == kCr) ++pos;
    }
    return 2 * pos;
}

// The byte offsets of the CR units that end lines after the last LF of the
// text up to `end`: the reader ends lines at CR alone only once no LF is
// left, so a line appended with LF would take them into one line with it.
std::vector<std::uint64_t> loneCrLineEnds(std::string_view bytes, std::uint64_t end) {
    std::vector<std::uint64_t> crs;
    const std::size_t units = std::min<std::size_t>(bytes.size(), end) / 2;
    for (std::size_t i = units; i > 0 && unitAt(bytes, i - 1) != kLf; --i)
        if (unitAt(bytes, i - 1) == kCr) crs.push_back(2 * (i - 1));
    return crs;
}

}  // namespace

// ---------------------------------------------------------------------------
// File names

bool Piece::isValidHistoryName(std::wstring_view fileName) {
    if (fileName.empty() || fileName == L"." || fileName == L"..") return false;
    for (wchar_t c : fileName)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::wstring Piece::historyStem(std::wstring_view name, std::wstring_view client,
                                std::wstring_view docNumber, const LocalTime& start) {
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"_%04d%02d%02d%02d%02d%02d", start.year, start.month, start.day,
                  start.hour, start.minute, start.second);
    // The time stamp and the extension always stay whole; the workpiece name
    // gives way first, then the client part.
    const std::size_t budget = kMaxFileNameBytes - platform::toUtf8(stamp).size() -
                               platform::toUtf8(kHistoryExtension).size();
    std::wstring suffix = cutToBytes(historySuffix(client, docNumber), budget);
    const std::size_t suffixBytes = platform::toUtf8(suffix).size();
    std::wstring stem = cutToBytes(safeFileText(name), budget - suffixBytes);
    stem += suffix;
    stem += stamp;
    return stem;
}

std::wstring Piece::nameFromHistoryFile(std::wstring_view fileName, std::wstring_view client,
                                        std::wstring_view docNumber) {
    std::wstring_view stem = fileName;
    if (endsWithExtension(stem)) stem.remove_suffix(4);
    // The name ends before the time stamp, so that a "_" in the name stays.
    if (stem.size() >= kStampChars && stem[stem.size() - kStampChars] == L'_' &&
        allDigits(stem.substr(stem.size() - kStampChars + 1)))
        stem.remove_suffix(kStampChars);
    else if (const std::size_t bar = stem.find(L'_'); bar != stem.npos)
        stem = stem.substr(0, bar);
    const std::wstring suffix = historySuffix(client, docNumber);
    if (!suffix.empty() && stem.size() > suffix.size() && endsWith(stem, suffix))
        stem.remove_suffix(suffix.size());
    return std::wstring(stem);
}

// ---------------------------------------------------------------------------
// Series

void Piece::newSeries() {
    closeHistory();
    _runs.clear();
    _currentRun = 0;
    _seriesStart = LocalTime::now();
    // The corrections accounted so far belong to the workpiece just finished.
    _installedSums.fill(InstalledSum{});
}

void Piece::closeHistory() {
    _historyFile.close();
    _historyCleanEnd.reset();
    _historyLoneCrs.clear();
}

int Piece::runEntryCount() {
    int n = 0;
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (_storage.isCorrectionPlane(plane) ||
            (_storage.isSinglePlaneFactors() && _storage.isVPlane(plane)))
            ++n;
    return n;
}

int Piece::runEntryPosition(int index) {
    int position = 0;
    for (int plane = 1; plane <= index; ++plane)
        if (_storage.isCorrectionPlane(plane) ||
            (_storage.isSinglePlaneFactors() && _storage.isVPlane(plane)))
            ++position;
    return position;
}

bool Piece::appendToHistory(Config& items) {
    // A record opened for viewing stays as it was; a failed append is not
    // reported to the operator: the runs stay in memory.
    if (!_historyFile || _historyView) return false;
    const int fd = _historyFile.fd();
    if (_historyCleanEnd) {
        if (::ftruncate(fd, static_cast<off_t>(*_historyCleanEnd)) != 0) {
            logLine(_logger.get(), "history: the damaged end cannot be cut off, nothing appended");
            return false;
        }
        _historyCleanEnd.reset();
    }
    while (!_historyLoneCrs.empty()) {
        static constexpr char kLf[2] = {0x0A, 0x00};
        if (::pwrite(fd, kLf, 2, static_cast<off_t>(_historyLoneCrs.back())) != 2) {
            logLine(_logger.get(), "history: a line end cannot be mended, nothing appended");
            return false;
        }
        _historyLoneCrs.pop_back();
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    if (!_historyFile.write(items.serialize())) {
        // Part of the lines may have gone out: the next append starts where
        // the file was whole.
        if (before >= 0) _historyCleanEnd = static_cast<std::uint64_t>(before);
        logLine(_logger.get(), "history: append failed");
        return false;
    }
    // Recorded only once it is on the disk.
    if (!_historyFile.sync()) {
        logLine(_logger.get(), "history: flush to disk failed");
        return false;
    }
    return true;
}

void Piece::addRun(const std::wstring* name, const std::wstring& operatorName, RunRecord record) {
    if (name) {
        const bool single = _storage.isSinglePlaneFactors();
        RunRecord compact = record;
        int n = 0;
        for (int plane = 1; plane <= kPlanes; ++plane) {
            const bool takesPart =
                single ? _storage.isPlaneOn(plane) : _storage.isCorrectionPlane(plane);
            if (takesPart) compact.planes[n++] = record.planes[plane - 1];
        }
        for (int k = n; k < kPlanes; ++k)
            compact.planes[k] = PlaneRun{};
        const LocalTime now = LocalTime::now();
        setRunTime(compact, now.hour, now.minute);
        record = compact;

        Config items;
        if (!_historyFile) {
            // A new folder only lasts a power loss once its parent knows it.
            const bool newFolder = !platform::isDirectory(kHistoryFolder);
            platform::makeDirectories(kHistoryFolder);
            if (newFolder) platform::syncDirectory(".");
            _historyCleanEnd.reset();
            _seriesName = historyStem(*name, _storage.getString("client"),
                                      _storage.getString("doc_n"), _seriesStart);
            const std::wstring path = platform::wideFromPath(platform::joinPath(
                kHistoryFolder, platform::pathFromWide(_seriesName + kHistoryExtension)));
            _historyFile = _storage.writeItems(&path);
            if (!_historyFile) logLine(_logger.get(), "addRun: cannot create %S", path.c_str());
            items.addStr(1, "operator", operatorName, nullptr);
        }
        _storage.setString("operator", operatorName);

        const int entries = std::min(runEntryCount(), kPlanes);
        items.addStr(1, kTimeKey, record.time, nullptr);
        double* vals = items.addMatrix(kVals2Key, 4 * entries, nullptr, 1);
        double* scales = items.addMatrix(kScalesKey, entries, nullptr, 1);
        for (int i = 0; i < entries; ++i) {
            const PlaneRun& p = record.planes[i];
            vals[4 * i] = p.unbalance;
            vals[4 * i + 1] = p.unbalanceAngle;
            vals[4 * i + 2] = p.amplitude;
            vals[4 * i + 3] = p.phase;
            scales[i] = _fitScales[static_cast<std::size_t>(i)];
        }
        appendToHistory(items);
    }
    _currentRun = static_cast<int>(_runs.size());
    _runs.push_back(record);
    loadRun();
}

void Piece::loadRun() {
    if (_currentRun < 0 || _currentRun >= static_cast<int>(_runs.size())) return;
    const RunRecord& run = _runs[static_cast<std::size_t>(_currentRun)];
    const bool single = _storage.isSinglePlaneFactors();
    int entry = 0;
    for (int plane = 1; plane <= kPlanes; ++plane) {
        const int k = plane - 1;
        if (_storage.isCorrectionPlane(plane) || (single && _storage.isVPlane(plane))) {
            if (entry >= kPlanes) break;
            const PlaneRun& p = run.planes[entry++];
            _results.set(4, k, p.unbalance, p.unbalanceAngle);
            _results.set(2, k, p.unbalance, p.unbalanceAngle);
            const double radius = _storage.getRadius(plane);
            const double angle = _storage.isAddingMass(plane)
                                     ? wrapDegrees(p.unbalanceAngle + 180.0)
                                     : p.unbalanceAngle;
            _results.set(1, k, radius > 0.0 ? p.unbalance / radius : 0.0, angle);
        } else if (_storage.isTestScheme()) {
            int offset = 0;
            if (getTestPhase(_currentRun + 1, &offset, nullptr) == 1)
                // The control mass as it is stored, never cut to whole grams.
                _results.set(1, k, _storage.getParam(plane, column::kControlMass), 30.0 * offset);
        }
    }
}

void Piece::setString(std::string_view key, std::wstring_view text) {
    if (_historyFile && _storage.getString(key) != text) {
        Config items;
        items.addStr(1, std::string(key).c_str(), text, nullptr);
        appendToHistory(items);
    }
    _storage.setString(key, text);
}

void Piece::writeParamsToHistory() {
    if (!_historyFile) return;
    Config items;
    _storage.addPlaneItems(items, false);
    appendToHistory(items);
}

// ---------------------------------------------------------------------------
// Reading a history file

bool Piece::loadHistory(std::wstring_view fileName, bool resume) {
    if (!isValidHistoryName(fileName)) {
        logLine(_logger.get(), "loadHistory: refused file name");
        return false;
    }
    if (!resume) _historyView = true;
    _fromHistory = true;
    closeHistory();
    const std::wstring path = platform::wideFromPath(
        platform::joinPath(kHistoryFolder, platform::pathFromWide(std::wstring(fileName))));
    _storage.reset();
    _runs.clear();
    _currentRun = 0;

    // The series start from the time stamp before the extension.
    if (fileName.size() >= 18 && allDigits(fileName.substr(fileName.size() - 18, 14))) {
        const std::wstring_view s = fileName.substr(fileName.size() - 18, 14);
        _seriesStart.year = digitsValue(s.substr(0, 4));
        _seriesStart.month = digitsValue(s.substr(4, 2));
        _seriesStart.day = digitsValue(s.substr(6, 2));
        _seriesStart.hour = digitsValue(s.substr(8, 2));
        _seriesStart.minute = digitsValue(s.substr(10, 2));
        _seriesStart.second = digitsValue(s.substr(12, 2));
    }

    // The reader's items, removed again after reading so that they never go
    // into a later series file or the workpiece file.
    Config& config = _storage.getConfig();
    const std::size_t readerItems = config.items().size();
    config.addStr(1, kTimeKey, L"", nullptr);
    config.addMatrix(kValsKey, kValsCount, nullptr, 1);
    config.addMatrix(kVals2Key, kVals2Count, nullptr, 1);

    _readClient.clear();
    _readDocNumber.clear();
    _readClientSeen = _readDocSeen = _readMarkerSeen = false;
    const auto size = platform::fileSize(platform::pathFromWide(path));
    const bool readable = size && *size > 0 && *size <= Config::kMaxFileBytes;
    _historyFile = config.load(
        path,
        [this](Config& c, const std::string& key, int values) { readHistoryItem(c, key, values); },
        true);

    // Keep the texts the file added (such as "client"); drop the reader's
    // items and the run lines.
    std::vector<std::pair<std::string, std::wstring>> kept;
    for (std::size_t i = readerItems; i < config.items().size(); ++i) {
        const Config::Item& item = *config.items()[i];
        const std::string& key = item.key();
        if (key == kTimeKey || key == kValsKey || key == kVals2Key || key == kScalesKey ||
            key == kDeleteKey)
            continue;
        kept.emplace_back(key, item.getStr());
    }
    config.removeItemsFrom(readerItems);
    for (const auto& [key, text] : kept)
        config.addStr(Config::kUndeclaredId, key.c_str(), text, nullptr);

    const std::wstring client = _readClientSeen ? _readClient : _storage.getString("client");
    const std::wstring docNumber = _readDocSeen ? _readDocNumber : _storage.getString("doc_n");
    _name = nameFromHistoryFile(fileName, client, docNumber);
    _seriesName = std::wstring(fileName);
    if (endsWithExtension(_seriesName)) _seriesName.resize(_seriesName.size() - 4);

    _storage.checkLoadedImage();
    _historyCleanEnd.reset();
    if (_historyFile.valid()) {
        if (const auto bytes = platform::readFile(platform::pathFromWide(path))) {
            const std::uint64_t end = readableEnd(*bytes, readable);
            if (readable) _historyLoneCrs = loneCrLineEnds(*bytes, end);
            if (end < bytes->size()) {
                _historyCleanEnd = end;
                logLine(_logger.get(), "loadHistory: %S ends damaged at %llu of %llu bytes",
                        path.c_str(), static_cast<unsigned long long>(end),
                        static_cast<unsigned long long>(bytes->size()));
            }
        }
    }
    const bool read = readable && _historyFile.valid();
    if (!read) {
        logLine(_logger.get(), "loadHistory: %S not read", path.c_str());
        return false;
    }
    // A file that holds no workpiece image or no run is no series.
    if (!_readMarkerSeen || _runs.empty()) {
        logLine(_logger.get(), "loadHistory: %S holds no series", path.c_str());
        return false;
    }
    if (resume) _storage.setCalibrated();
    selectRun(static_cast<int>(_runs.size()) - 1);
    return true;
}

void Piece::readHistoryItem(Config& config, const std::string& key, int values) {
    auto matrixValues = [&](const char* name) -> double* {
        auto it = config.findKey(name);
        return it == config.end() ? nullptr : static_cast<double*>((*it)->data());
    };
    auto runTime = [&](RunRecord& record) {
        const std::wstring time = config.itemByKey(kTimeKey).getStr();
        const std::size_t n = std::min<std::size_t>(time.size(), RunRecord::kTimeChars - 1);
        time.copy(record.time, n);
        record.time[n] = L'\0';
    };

    if (Storage::isMarkerLine(config, key, values)) {
        _readMarkerSeen = true;
    } else if (key == "client" && !_readClientSeen) {
        _readClientSeen = true;
        _readClient = config.itemByKey(key).getStr();
    } else if (key == "doc_n" && !_readDocSeen) {
        _readDocSeen = true;
        _readDocNumber = config.itemByKey(key).getStr();
    } else if (key == kValsKey) {
        double* v = matrixValues(kValsKey);
        if (!v) return;
        const int count = std::clamp(values, 0, kValsCount);
        auto value = [&](int i) { return i < count ? v[i] : 0.0; };
        RunRecord record;
        runTime(record);
        record.flag = 1;
        int n = 0;
        for (int plane = 1; plane <= kPlanes; ++plane) {
            if (!_storage.isCorrectionPlane(plane)) continue;
            const int b = 4 * (plane - 1);
            PlaneRun& p = record.planes[n++];
            p.unbalance = value(b);
            p.unbalanceAngle = value(b + 1);
            p.correctionMass = value(b + 2);
            p.correctionAngle = value(b + 3);
            p.amplitude = count >= 17 ? value(16 + plane - 1) : 0.0;
            p.phase = count >= 21 ? value(20 + plane - 1) : 0.0;
        }
        // A shorter line later must not see this line's values.
        std::fill(v, v + kValsCount, 0.0);
        addRun(nullptr, {}, record);
    } else if (key == kVals2Key) {
        double* v = matrixValues(kVals2Key);
        if (!v) return;
        const int count = std::clamp(values, 0, kVals2Count);
        auto value = [&](int i) { return i < count ? v[i] : 0.0; };
        RunRecord record;
        runTime(record);
        record.flag = 1;
        const int n = std::min(runEntryCount(), kPlanes);
        for (int i = 0; i < n; ++i) {
            PlaneRun& p = record.planes[i];
            p.unbalance = value(4 * i);
            p.unbalanceAngle = value(4 * i + 1);
            p.amplitude = value(4 * i + 2);
            p.phase = value(4 * i + 3);
        }
        std::fill(v, v + kVals2Count, 0.0);
        addRun(nullptr, {}, record);
    } else if (key == kDeleteKey) {
        const int k = platform::parseInt(config.itemByKey(kDeleteKey).getStr());
        if (k >= 0 && k < static_cast<int>(_runs.size())) removeRun(k);
    }
}

// ---------------------------------------------------------------------------
// Runs

void Piece::removeRun(int run) {
    _runs.erase(_runs.begin() + run);
}

void Piece::selectRun(int run) {
    if (run < 0 || run >= static_cast<int>(_runs.size())) return;
    _currentRun = run;
    loadRun();
}

void Piece::stepRun(bool forward) {
    const int runs = static_cast<int>(_runs.size());
    if (forward) {
        if (_currentRun + 1 < runs) ++_currentRun;
    } else if (_currentRun > 0) {
        --_currentRun;
    }
    loadRun();
}

void Piece::deleteRun() {
    if (_runs.size() < 2) return;
    const int k = std::clamp(_currentRun, 0, static_cast<int>(_runs.size()) - 1);
    removeRun(k);
    selectRun(k >= static_cast<int>(_runs.size()) ? k - 1 : k);
    Config items;
    items.addInt(1, kDeleteKey, k, nullptr);
    appendToHistory(items);
}

void Piece::setRunFlag(int run, bool flag) {
    if (run < 0 || run >= static_cast<int>(_runs.size())) return;
    _runs[static_cast<std::size_t>(run)].flag = flag ? 1 : 0;
}

int Piece::getRunIndex(int* count) {
    if (count) *count = static_cast<int>(_runs.size());
    return _currentRun;
}

const RunRecord* Piece::getRun(int run) {
    if (run < 0 || run >= static_cast<int>(_runs.size())) return nullptr;
    return &_runs[static_cast<std::size_t>(run)];
}

double Piece::getRunResult(int run, int index, double* angle, bool unbalance, std::uint8_t* flag) {
    if (run < 0 || run >= static_cast<int>(_runs.size()) || index < 0 || index > 3) return 0.0;
    _currentRun = run;
    loadRun();
    recalcResults(mainConfig().item(setting::mandrelCompensation).getBool(),
                  mainConfig().item(setting::planeDataComplete).getBool(), false, false);
    if (angle) *angle = wrapDegrees(getResultAngle(index, unbalance));
    if (flag) *flag = _runs[static_cast<std::size_t>(run)].flag;
    return getResultValue(index, unbalance);
}

double Piece::getRunVibration(int run, int index, double* phase) {
    const int runs = static_cast<int>(_runs.size());
    if (runs == 0 || run >= runs || index < 0 || index > 3) return 0.0;
    if (run < 0) run = runs - 1;
    const int position = runEntryPosition(index);
    if (position >= kPlanes) return 0.0;
    const PlaneRun& p = _runs[static_cast<std::size_t>(run)].planes[position];
    if (phase) *phase = p.phase;
    return p.amplitude;
}

double Piece::getRunUnbalance(int run, int index, double* angle) {
    const int runs = static_cast<int>(_runs.size());
    if (run >= runs || index < 0 || index > 3) return 0.0;
    if (run < 0) run += runs;
    if (run < 0) return 0.0;
    const int position = runEntryPosition(index);
    if (position >= kPlanes) return 0.0;
    const PlaneRun& p = _runs[static_cast<std::size_t>(run)].planes[position];
    if (angle) *angle = p.unbalanceAngle;
    return p.unbalance;
}

bool Piece::isHistoryView() {
    return _historyView;
}

void Piece::selectParamSet(int set) {
    mainConfig().item(setting::alternativeParams).setBool(set != 0);
    _storage.selectParamSet(set);
    loadRun();
}
