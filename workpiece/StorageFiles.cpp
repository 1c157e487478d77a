// The store's file image: the items of the workpiece file, loading and
// saving db/<name>.dat and db/factors.cfg, and the channel remapping that
// keeps each plane of the file at the position of its support.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/Text.h"

#include "settings/Settings.h"
#include "workpiece/Storage.h"

using namespace workpiece;

namespace {

constexpr const char* kPieceFolder = "db";
constexpr const wchar_t* kPieceExtension = L".dat";
// The longest file name the system takes, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;
// The item whose value 1 marks a workpiece file.
constexpr const char* kMarkerKey = "tvk";

// The file of a workpiece in the folder whose name differs from "<name>.dat"
// only in the case of its extension, as the lists find it; empty when
// there is none.
std::wstring differentlyCasedFile(std::wstring_view name) {
    const std::string stem = platform::toUtf8(name);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kPieceFolder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() != stem.size() + 4 || file.compare(0, stem.size(), stem) != 0) continue;
        std::string extension = file.substr(stem.size());
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".dat" && entry.is_regular_file(ec))
            return platform::wideFromPath(entry.path());
    }
    return {};
}

}  // namespace

void Storage::declareItems() {
    // The order of these items is the order of the lines of the workpiece
    // file; the history files start with the same lines.
    _config.addInt(1, kMarkerKey, 1, nullptr);
    _unitsItem = &_config.addInt(1, "units", 0, nullptr);
    _schemeItem = &_config.addInt(1, "scheme", 0, nullptr);
    _config.addMatrix("params", 10, _primary.data(), 1);
    _config.addMatrix("crankshaftParams", kCrankCount, _primaryCrank.data(), 1);
    _config.addMatrix("plane", kColumns, _primary.data() + kColumns, kPlanes);
    _config.addMatrix("kbinfo", 2 * kPlanes, _calibRuns.data(), kCalibRows);
    _config.add(std::make_unique<ItemSqMatrix>("kxx", 2, _factors.data(), kPlanes * kPlanes));
    _config.addMatrix("mandrels", 2 * kPlanes, _mandrels.data(), 1);
    _config.addMatrix("constr_angles", kPlanes, _constrAngles.data(), 1);
    _config.addMatrix("dft_freqs", kPlanes, _dftFreqs.data(), 1);
    _docItem = &_config.addStr(1, "doc_n", L"", nullptr);
    _config.addStr(1, "operator", mainConfig().item(setting::operatorName).getStr(), nullptr);
    _speedHzItem = &_config.addFloat(127, "speedHz", nullptr, 0.0);
    _speedHzRatioItem = &_config.addFloat(132, "speedHzRatio", nullptr, 0.0);
    _config.addMatrix("calibrate", 2, _calibrate.data(), 1);
    _declaredItems = _config.items().size();
}

bool Storage::isValidName(std::wstring_view name) {
    if (name.empty() || name.find(L"..") != name.npos) return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return false;
    // The file name with its extension fits the file system.
    return platform::toUtf8(name).size() + platform::toUtf8(kPieceExtension).size() <=
           kMaxFileNameBytes;
}

std::wstring Storage::pieceFileName(std::wstring_view name) {
    if (!isValidName(name)) return {};
    std::wstring file(name);
    file += kPieceExtension;
    const platform::Path path = platform::joinPath(kPieceFolder, platform::pathFromWide(file));
    if (!platform::fileExists(path))
        if (std::wstring other = differentlyCasedFile(name); !other.empty()) return other;
    return platform::wideFromPath(path);
}

const wchar_t* Storage::factorsFileName() {
    return L"db/factors.cfg";
}

bool Storage::loadOrSave(std::wstring_view name, bool save, bool copyAll) {
    const std::wstring file = pieceFileName(name);
    if (file.empty()) return false;

    // The file image is the primary set: the remapping acts on the set that
    // is written or read, whichever set the caller works on.
    Params* current = _params;
    Crank* currentCrank = _crank;
    selectParamSet(0);
    const bool ok = save ? this->save(file) : load(file);
    _params = current;
    _crank = currentCrank;

    if (copyAll) {
        copyToAlt();
    } else {
        for (int plane = 1; plane <= kPlanes; ++plane)
            for (int col = column::kDistance1; col <= column::kDistance3; ++col)
                _alternative[plane * kColumns + col] = _primary[plane * kColumns + col];
    }
    return ok;
}

bool Storage::save(const std::wstring& fileName) {
    _unitsItem->setInt(_units);
    remapChannels(true);
    const bool ok = _config.save(&fileName).ok;
    remapChannels(false);
    // A failed save keeps the changes marked, so that nobody drops them.
    if (ok) _dirty = false;
    return ok;
}

bool Storage::isMarkerLine(Config& config, const std::string& key, int values) {
    return key == kMarkerKey && values > 0 && config.itemByKey(key).getInt() == 1;
}

bool Storage::load(const std::wstring& fileName) {
    _dirty = false;
    reset();
    // A file without the marker line is no workpiece file, or a damaged one.
    bool marked = false;
    _config.load(fileName, [&marked](Config& config, const std::string& key, int values) {
        if (isMarkerLine(config, key, values)) marked = true;
    });
    const bool ok = _config.loadState() == Config::LoadState::read && marked;
    _calibrationPresent = !_factors.isZero();
    checkLoadedImage();
    remapChannels(false);
    return ok;
}

bool Storage::checkLoadedImage() {
    const bool test = readUnitsScheme();
    sanitizeLoaded();
    return test;
}

void Storage::sanitizeLoaded() {
    for (int plane = 1; plane <= kPlanes; ++plane) {
        // Counts that size the tables of positions stay within what a plane
        // can have.
        if (isConstrAngles(plane))
            at(plane, column::kPositions) =
                std::clamp(at(plane, column::kPositions), 0.0, double(kMaxPositions));
        if (isRadialDrilling(plane))
            at(plane, column::kExtraHoles) =
                std::clamp(at(plane, column::kExtraHoles), 0.0, double(kMaxPositions));
    }
}

void Storage::remapChannels(bool spread) {
    const int* list = nullptr;
    const int n = getChannelList(&list);
    if (n < 1 || n > 2 || getPlaneMode() != 0) return;
    const int copy[2] = {list[0], n > 1 ? list[1] : 0};
    remapPlanes(copy, n, spread);
}

void Storage::remapPlanes(const int* list, int count, bool spread) {
    for (int k = 0; k < count; ++k)
        if (list[k] < 0 || list[k] >= kPlanes) return;
    FactorMatrix moved;
    auto moveElement = [&](int toRow, int toColumn, int fromRow, int fromColumn) {
        moved.magnitude(toRow, toColumn) = _factors.magnitude(fromRow, fromColumn);
        moved.angle(toRow, toColumn) = _factors.angle(fromRow, fromColumn);
    };
    auto movePlane = [&](int to, int from) {
        copyPlane(to + 1, from + 1);
        _mandrels[2 * to] = _mandrels[2 * from];
        _mandrels[2 * to + 1] = _mandrels[2 * from + 1];
        _constrAngles[to] = _constrAngles[from];
    };
    auto dropPlane = [&](int index) {
        zeroPlane(index + 1);
        _mandrels[2 * index] = _mandrels[2 * index + 1] = 0.0;
        _constrAngles[index] = 0.0;
    };

    if (spread) {
        // From the last entry down: a support index is never below its entry.
        for (int k = count - 1; k >= 0; --k) {
            movePlane(list[k], k);
            for (int j = 0; j < count; ++j)
                moveElement(list[k], list[j], k, j);
        }
        for (int index = 0; index < kPlanes; ++index)
            if (std::find(list, list + count, index) == list + count) dropPlane(index);
    } else {
        for (int k = 0; k < count; ++k) {
            movePlane(k, list[k]);
            for (int j = 0; j < count; ++j)
                moveElement(k, j, list[k], list[j]);
        }
        for (int index = count; index < kPlanes; ++index)
            dropPlane(index);
    }
    _factors = moved;
}

bool Storage::loadOrSaveFactors(double* values, bool save) {
    if (!values) return false;
    Config factors;
    factors.addMatrix("k", 4, values, 2);
    const std::wstring file = factorsFileName();
    if (save) return factors.save(&file).ok;
    std::fill_n(values, 8, 0.0);
    platform::File opened = factors.load(file, {}, true);
    return opened.valid();
}

void Storage::addPlaneItems(Config& other, bool mandrelsOnly) {
    if (mandrelsOnly)
        other.addMatrix("mandrels", 2 * kPlanes, _mandrels.data(), 1);
    else
        other.addMatrix("plane", kColumns, _params->data() + kColumns, kPlanes);
}

platform::File Storage::writeItems(const std::wstring* fileName) {
    return std::move(_config.save(fileName, true).file);
}

Config& Storage::getConfig() {
    return _config;
}

std::wstring Storage::getString(std::string_view key) const {
    for (const auto& item : _config.items()) {
        if (item->key() != key) continue;
        const auto* text = dynamic_cast<const ItemStr*>(item.get());
        return text ? text->value() : std::wstring();
    }
    return {};
}

void Storage::setString(std::string_view key, std::wstring_view text) {
    auto it = _config.findKey(key);
    if (it == _config.end()) {
        _config.addStr(1, std::string(key).c_str(), text, nullptr);
        return;
    }
    // Only text items take a text: a matrix would take it as its separator.
    if (auto* item = dynamic_cast<ItemStr*>(it->get())) item->setStr(text);
}

void Storage::setDocInfo(std::wstring_view docNumber, std::wstring_view customer) {
    setString("doc_n", docNumber);
    setString("client", customer);
}
