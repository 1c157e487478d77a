// The process-wide settings stores, their files, start-up and migration.
#include "settings/Settings.h"

#include <sys/random.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <typeinfo>

#include "platform/Files.h"
#include "platform/Text.h"
#include "settings/Logger.h"
#include "settings/Version.h"

namespace {

// Longest program file name that gives a stem.
constexpr std::size_t kMaxProgramNameChars = 30;

std::string& programFileSlot() {
    static std::string path = kProgramStem;
    return path;
}

// The counter and the filter in the volatile store, made once and then kept,
// like the items of the main store.
void prepareVolatile(Config& store, int count, std::wstring_view filter) {
    const Config::Items& items = store.items();
    const bool kept = items.size() >= 2 && items[0]->id() == setting::itemsCount &&
                      typeid(*items[0]) == typeid(ItemInt) && items[0]->key() == "itemsCount" &&
                      items[1]->id() == setting::filter && typeid(*items[1]) == typeid(ItemStr) &&
                      items[1]->key() == ItemFilter::kKey;
    if (kept) {
        store.removeItemsFrom(2);
    } else {
        store.clear();
        store.add(std::make_unique<ItemInt>(setting::itemsCount, "itemsCount", 0, 1, nullptr));
        store.add(std::make_unique<ItemStr>(setting::filter, ItemFilter::kKey, L"", nullptr));
    }
    for (const auto& item : items)
        item->setReadCount(0);
    items[0]->setInt(count);
    items[1]->setStr(filter);
}

// Value 1 := value 0, in the item's own type.
void copyFirstValue(Config::Item& item) {
    if (typeid(item) == typeid(ItemBool))
        item.setBool(item.getBool(0), 1);
    else if (typeid(item) == typeid(ItemInt))
        item.setInt(item.getInt(0), 1);
    else
        item.setFloat(item.getFloat(0), 1);
}

std::uint32_t randomNumber() {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    std::random_device device;
    return device();
}

// The runtime values that survive a reset and a reload: the program version,
// the board's self-description, the logged-in operator and the service mode.
struct KeptRuntime {
    std::wstring programVersion;
    std::wstring boardInfo;
    std::wstring operatorName;
    bool serviceMode = false;

    static KeptRuntime take() {
        Config& config = mainConfig();
        return {config.item(setting::programVersion).getStr(),
                config.item(setting::boardInfo).getStr(),
                config.item(setting::operatorName).getStr(),
                config.item(setting::serviceMode).getBool()};
    }
    void putBack() const {
        Config& config = mainConfig();
        config.item(setting::programVersion).setStr(programVersion);
        config.item(setting::boardInfo).setStr(boardInfo);
        config.item(setting::operatorName).setStr(operatorName);
        config.item(setting::serviceMode).setBool(serviceMode);
    }
};

ItemAccessCode* accessCodeItem() {
    return dynamic_cast<ItemAccessCode*>(&mainConfig().item(setting::serviceAccessCode));
}

}  // namespace

Config& mainConfig() {
    static Config& config = []() -> Config& {
        static Config store;
        // The worker thread looks settings up by id while the window thread
        // resets or reloads them.
        store.setShared(true);
        return store;
    }();
    return config;
}

Config& volatileConfig() {
    static Config config;
    return config;
}

void setProgramFile(std::string path) {
    programFileSlot() = std::move(path);
}

const std::string& programFile() {
    return programFileSlot();
}

std::string settingsStem(std::string_view programPath) {
    const std::size_t slash = programPath.rfind('/');
    const std::string_view name =
        slash == programPath.npos ? programPath : programPath.substr(slash + 1);
    if (name.empty() || name.size() > kMaxProgramNameChars) return {};
    const std::size_t dot = name.rfind('.');
    return std::string(dot == name.npos ? name : name.substr(0, dot));
}

std::wstring mainSettingsFile() {
    const std::string stem = settingsStem(programFile());
    if (stem.empty()) return {};
    return L"db/" + platform::fromUtf8(stem) + L".cfg";
}

std::wstring volatileSettingsFile() {
    std::wstring name = mainSettingsFile();
    if (!name.empty()) name += L"_";
    return name;
}

namespace {

// Whether the last load met a password or an access code in plain text and
// stored its hash in its place.
bool plainSecretsHashed(Config& config) {
    const auto* operators = dynamic_cast<const OperatorList*>(&config.item(setting::o));
    const ItemAccessCode* code = accessCodeItem();
    return (operators && operators->plainPasswordsHashed() > 0) || (code && code->hashedOnLoad());
}

}  // namespace

void loadSettings() {
    Config& config = mainConfig();
    buildSchema(config, kStandardResetCode);
    const std::wstring mainFile = mainSettingsFile();
    bool mainRead = false;
    if (!mainFile.empty()) {
        config.load(mainFile);
        mainRead = config.loadState() == Config::LoadState::read;
        Config& store = volatileConfig();
        prepareVolatile(store, config.item(setting::itemsCount).getInt(),
                        config.item(setting::filter).getStr());
        // From now on the filter is written to the volatile file only.
        if (auto* filter = dynamic_cast<ItemFilter*>(&config.item(setting::filter)))
            filter->setWritten(false);
        store.load(volatileSettingsFile());
        config.item(setting::filter).setStr(store.item(setting::filter).getStr());
        config.item(setting::itemsCount).setInt(store.item(setting::itemsCount).getInt());
        // A volatile file that is there but was not read keeps its values.
        if (!store.fileHoldsUnreadValues()) store.save();
    }
    // Only values that a main file held are converted; without one the
    // store keeps the standard defaults, as after a reset.
    if (mainRead) migrateSettings();
    // Plain passwords of an older file are hashed once: the file gets the
    // hashes now, so that later loads do not hash them again.
    if (mainRead && plainSecretsHashed(config) && !config.save(mainFile))
        logLine(mainLog(), "settings: %S could not be rewritten with hashed passwords",
                mainFile.c_str());
}

void migrateSettings() {
    Config& config = mainConfig();
    auto absent = [&](setting::Id id) { return config.item(id).readCount() == 0; };
    auto value = [&](setting::Id id) -> Config::Item& { return config.item(id); };

    // Older versions kept the measuring tolerance as a fraction.
    double measureDelta = value(setting::measureDelta).getFloat();
    if (measureDelta <= 0.1) measureDelta *= 100;
    value(setting::measureDelta).setFloat(measureDelta);

    // Per-drive settings that older versions held once for the machine.
    if (absent(setting::autoTurns))
        for (int i = 0; i < 2; ++i)
            value(setting::autoTurns).setBool(value(setting::autoTurn).getBool(), i);
    if (absent(setting::encoderAccs)) {
        value(setting::encoderAccs).setInt(value(setting::accZ).getInt(), 0);
        value(setting::encoderAccs).setInt(value(setting::accOptical).getInt(), 1);
    }
    if (absent(setting::drvPowers))
        for (int i = 0; i < 2; ++i)
            value(setting::drvPowers).setFloat(value(setting::power).getFloat(), i);
    if (absent(setting::drvIntTypes))
        for (int i = 0; i < 2; ++i)
            value(setting::drvIntTypes).setInt(value(setting::rampType).getInt(), i);
    if (absent(setting::maxAdjusts))
        for (int i = 0; i < 2; ++i)
            value(setting::maxAdjusts).setInt(value(setting::engineAmax).getInt(), i);

    // Settings of a second drive that older files gave for one drive only.
    for (setting::Id id :
         {setting::defaultDirection, setting::brake, setting::brakeDelay, setting::turningHz,
          setting::turnAngle, setting::angleSpeedRpm, setting::timeStart, setting::timeStop,
          setting::minAccTime, setting::minDecTime, setting::zTimeout})
        if (value(id).readCount() == 1) copyFirstValue(value(id));
}

bool ensureDeviceSerial() {
    Config& config = mainConfig();
    Config::Item& serial = config.item(setting::devSerial);
    if (serial.getStr().size() >= 2) return false;
    serial.setStr(L"R" + std::to_wstring(randomNumber()));
    // A main file that is there but was not read keeps its values: the
    // defaults and the new serial are not written over it.
    if (config.fileHoldsUnreadValues()) {
        logLine(mainLog(), "settings: %S was not read and is left as it is",
                config.fileName().c_str());
        return true;
    }
    if (!config.save().ok)
        logLine(mainLog(), "settings: %S could not be written", config.fileName().c_str());
    return true;
}

void startSettings() {
    loadSettings();
    ensureDeviceSerial();
    mainConfig().item(setting::programVersion).setStr(kProgramVersionW);
}

bool resetSettingsToProfile(int code) {
    if (!profileForResetCode(code)) return false;
    const KeptRuntime kept = KeptRuntime::take();
    // The serial number is the machine's and is printed on its protocols: a
    // reset to the factory values keeps it.
    const std::wstring serial = mainConfig().item(setting::devSerial).getStr();
    buildSchema(mainConfig(), code);
    mainConfig().item(setting::devSerial).setStr(serial);
    if (!mainConfig().save().ok)
        logLine(mainLog(), "settings: %S could not be written after the reset",
                mainConfig().fileName().c_str());
    kept.putBack();
    return true;
}

void reloadSettings() {
    const KeptRuntime kept = KeptRuntime::take();
    loadSettings();
    kept.putBack();
}

bool checkServiceAccessCode(std::wstring_view entry) {
    const ItemAccessCode* item = accessCodeItem();
    return item && item->check(entry);
}

bool setServiceAccessCode(int code) {
    ItemAccessCode* item = accessCodeItem();
    return item && item->setCode(code);
}
