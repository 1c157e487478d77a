// The machine settings schema as one table, and the loop that declares it.
#include "settings/Schema.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <typeinfo>

#include "platform/Numbers.h"

namespace {

// Turns the rows of a constant table into the items of a Config, by building them anew or by
// resetting those already there. buildSchema maps a reset code to a profile and asks holdsSchema
// whether the leading items match the table by position. If they do, they keep their objects;
// otherwise the config is cleared and refilled through makeItem. Both ways end in resetItem, so
// defaults, flags and read counts come out alike. Item i belongs to row i, and the code relies on
// that order. The filter and access code items defined further down add a key that can be dropped
// and a code kept as a hash.
enum class Kind { Bool, Int, Float, Str, Operators, Materials, Filter, AccessCode };

// One machine setting: its id, its key (empty for a runtime-only item), its
// class and number of values, its default as the file writes it (values
// joined by the separator; a second default where the alternate profile
// differs), its edit flags and its description.
struct SchemaRow {
    // rowOf takes the first row with a given id, so an id may stand in one row only.
    setting::Id id;
    // Not used to build the filter: ItemFilter takes its key from its own kKey.
    const char* key;
    // Selects the class in makeItem, the expected type in hasKind and the kind of reset in
    // resetItem; a new kind needs a case in all three.
    Kind kind;
    // Read for Bool, Int and Float only, and must agree with the default text: planes has 4 values
    // and the default "y,y,y,y".
    int count;
    // Null for the operators, the materials and the access code, whose reset does not read it.
    // Every other kind needs a text here, because resetItem hands it straight to fromText or
    // setStr.
    const wchar_t* standard;
    // Null means that the standard default serves both profiles.
    const wchar_t* alternate;
    // Read for Bool, Int and Float only. Ranges use "-", so "400-2000" stands for the two values
    // 400 and 2000.
    const wchar_t* separator;
    // Applied at every reset, not just when the item is made.
    int flags;
    // May be null. Where the text holds a "|", the part before it is the unit of measure, as in
    // "мм|...". It reaches the item only through the constructor, so a reset in place does not
    // pass it again.
    const wchar_t* desc;
};

// In the order of the main settings file.
// clang-format off
constexpr SchemaRow kSchema[] = {
    // id, key, class, values, default, alternate default, separator, flags, description
    {setting::clampOn, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::preciseView, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::cutterOn, "", Kind::Bool, 2, L"n,n", nullptr, L",", 0, nullptr},
    {setting::planeDataComplete, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::unbalanceView, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::mandrelCompensation, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::summingOn, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::showBuiltInFactors, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::testTableView, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::alternativeParams, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::signalLogging, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::tvk_config, "tvk_config", Kind::Int, 1, L"1", nullptr, L",", 0, nullptr},
    {setting::weight, "weight", Kind::Float, 2, L"0.1-100", nullptr, L"-", 0, L"кг|Ограничение массы изделия"},
    {setting::revolution, "revolution", Kind::Float, 2, L"400-2000", nullptr, L"-", 0, L"минˉ¹|Ограничения частоты вращения изделия, минимум и максимум"},
    {setting::bearingD, "bearingD", Kind::Float, 2, L"0-0", nullptr, L"-", 0, L"мм|Ограничение dx"},
    {setting::bearingL, "bearingL", Kind::Float, 2, L"0-0", nullptr, L"-", 0, L"мм|Ограничение Lx"},
    {setting::sessions, "sessions", Kind::Int, 3, L"10-5-3", nullptr, L"-", 0, L"Количество усреднений в зависимости от точности"},
    {setting::orgName, "orgName", Kind::Str, 1, L"", nullptr, L",", 0, L"Название предприятия"},
    {setting::itemsCount, "itemsCount", Kind::Int, 1, L"0", nullptr, L",", 2, L"Счетчик сбалансированных изделий"},
    {setting::serviceInterval, "serviceInterval", Kind::Int, 1, L"100000", nullptr, L",", 2, L"Интервал технического обслуживания станка, изделий"},
    {setting::brake, "brake", Kind::Bool, 2, L"n,n", nullptr, L",", 0, L"Установлен электромагнитный тормоз"},
    {setting::autoTurn, "autoTurn", Kind::Bool, 1, L"y", nullptr, L",", 0, L"Активирован автоматический доворот"},
    {setting::printer, "printer", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Присоединен принтер"},
    {setting::gearType, "gearType", Kind::Bool, 3, L"n,y,n", nullptr, L",", 0, L"Тип поддерживаемого привода"},
    {setting::planes, "planes", Kind::Bool, 4, L"y,y,y,y", L"y,n,n,y", L",", 0, L"Активные опоры станка"},
    {setting::calibrate, "calibrate", Kind::Float, 4, L"0,0,0,0", nullptr, L",", 0, L"Автонастройка оборотов осевого привода изделия"},
    {setting::power, "power", Kind::Float, 1, L"10", nullptr, L",", 0, L"Н•м|Номинальный крутящий момент привода"},
    {setting::brakeDelay, "brakeDelay", Kind::Int, 2, L"60,60", nullptr, L",", 1, L"с|Время удержания привода электромагнитным тормозом"},
    {setting::timeStart, "timeStart", Kind::Float, 2, L"1,1", nullptr, L",", 0, L"Коэффициенты времени разгона и торможения изделия"},
    {setting::timeStop, "timeStop", Kind::Float, 2, L"1,1", nullptr, L",", 0, nullptr},
    {setting::delta, "delta", Kind::Float, 1, L"6", nullptr, L",", 0, L"°|Точность установки угла поворота изделия"},
    {setting::rpmDelta, "rpmDelta", Kind::Float, 1, L"2", nullptr, L",", 0, L"минˉ¹|Точность оборотов при измерении"},
    {setting::revisionB, "revisionB", Kind::Bool, 1, L"y", nullptr, L",", 0, L"АЦП Е14-140M"},
    {setting::turnSpeed, "turnSpeed", Kind::Float, 1, L"12", nullptr, L",", 0, L"минˉ¹|Скорость доворота"},
    {setting::turnAngle, "turnAngle", Kind::Float, 2, L"10,10", nullptr, L",", 1, L"°|Точность доворота, градусов"},
    {setting::learnN, "learnN", Kind::Int, 2, L"0,100", nullptr, L",", 1, L"минˉ¹|Частота начала обучения"},
    {setting::rotationD, "rotationD", Kind::Int, 1, L"0", nullptr, L",", 0, L"Направление визуализации вращения изделия"},
    {setting::adcMeasureRate, "adcMeasureRate", Kind::Int, 1, L"100", nullptr, L",", 0, L"кГц|Частота дискретизации АЦП при замере"},
    {setting::adcMeasureNWords, "adcMeasureNWords", Kind::Int, 1, L"32000", nullptr, L",", 0, L"Размер буфера АЦП при замере"},
    {setting::boostInt, "boostInt", Kind::Bool, 4, L"y,y,y,y", nullptr, L",", 0, nullptr},
    {setting::boostLev, "boostLev", Kind::Int, 4, L"1,3,3,1", nullptr, L",", 0, L"Коэффициенты усиления каналов вибрации"},
    {setting::boostThreshold, "boostThreshold", Kind::Float, 1, L"85", nullptr, L",", 0, L"%|Пороговое значение снижения усиления"},
    {setting::boostMinThreshold, "boostMinThreshold", Kind::Float, 1, L"2", nullptr, L",", 0, L"%|Пороговое значение повышения усиления"},
    {setting::engineCtrlInv, "engineCtrlInv", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Инвертирование управления двигателем"},
    {setting::zTimeout, "zTimeout", Kind::Int, 2, L"15,15", nullptr, L",", 1, L"с|Таймаут ожидания сигнала датчика оборотов"},
    {setting::devName, "devName", Kind::Str, 1, L"ЛОРВАН", nullptr, L",", 2, L"Наименование станка"},
    {setting::disUnits, "disUnits", Kind::Int, 1, L"0", nullptr, L",", 0, L"Единицы отображения дисбалансов"},
    {setting::beltD, "beltD", Kind::Int, 1, L"70", nullptr, L",", 0, L"мм|Диаметр приводного шкива ременного привода по умолчанию"},
    {setting::o, "o", Kind::Operators, 1, nullptr, nullptr, L",", 0, nullptr},
    {setting::m, "m", Kind::Materials, 1, nullptr, nullptr, L",", 0, nullptr},
    {setting::calibrateAccTime, "calibrateAccTime", Kind::Int, 1, L"10", nullptr, L",", 0, L"с|Время разгона/торможения при автонастройке"},
    {setting::waitZK, "waitZK", Kind::Float, 2, L"0.02,0.02", nullptr, L",", 1, L"Коэффициент стабилизации оборотов"},
    {setting::engineNmin, "engineNmin", Kind::Int, 1, L"60", nullptr, L",", 0, nullptr},
    {setting::engineAmax, "engineAmax", Kind::Int, 1, L"50", nullptr, L",", 0, L"Максимальное число подстроек частоты вращения"},
    {setting::engineNdelta, "engineNdelta", Kind::Float, 1, L"0.05", nullptr, L",", 0, nullptr},
    {setting::spareInt, "", Kind::Int, 1, L"1", nullptr, L",", 0, nullptr},
    {setting::serviceMode, "", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Сервисный режим"},
    {setting::negativeDirection, "negativeDirection", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Направление движения задаётся отрицательным значением"},
    {setting::adcStartRate, "adcStartRate", Kind::Int, 1, L"20", nullptr, L",", 0, L"кГц|Частота дискретизации АЦП при ускорении"},
    {setting::adcStartNWords, "adcStartNWords", Kind::Int, 1, L"3200", nullptr, L",", 0, L"Размер буфера АЦП при ускорении"},
    {setting::angleSpeedRpm, "angleSpeedRpm", Kind::Int, 2, L"100,100", nullptr, L",", 1, L"минˉ¹|Частота, ниже которой скорость замерять через угол"},
    {setting::operatorName, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::filter, "filter", Kind::Filter, 1, L"", nullptr, L",", 0, nullptr},
    {setting::slowDownSpeed, "slowDownSpeed", Kind::Int, 1, L"7", nullptr, L",", 0, L"минˉ¹|Скорость доворота (замедленная)"},
    {setting::slowDownAngle, "slowDownAngle", Kind::Int, 1, L"20", nullptr, L",", 0, L"°|Угол включения замедления"},
    {setting::rampUpLimit, "rampUpLimit", Kind::Float, 1, L"3", nullptr, L",", 0, L"Лимит разгона при довороте"},
    {setting::rampUpStep, "rampUpStep", Kind::Float, 1, L"0.1", nullptr, L",", 0, L"Приращение разгона при довороте"},
    {setting::manualLearnRpm, "manualLearnRpm", Kind::Int, 1, L"20", nullptr, L",", 0, L"минˉ¹|Частота начала обучения в ручном режиме"},
    {setting::spareText, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::boardInfo, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::rampType, "rampType", Kind::Int, 1, L"1", nullptr, L",", 0, L"Тип кривой разгона/торможения"},
    {setting::minAccTime, "minAccTime", Kind::Float, 2, L"2,2", nullptr, L",", 0, L"с|Минимальное время разгона и торможения изделия (для 1000 минˉ¹)"},
    {setting::minDecTime, "minDecTime", Kind::Float, 2, L"2,2", nullptr, L",", 0, L"с|"},
    {setting::accStabK, "accStabK", Kind::Float, 2, L"0.004,0.004", nullptr, L",", 1, L"Точность стабилизации"},
    {setting::accOptical, "accOptical", Kind::Int, 1, L"10", nullptr, L",", 0, L"Точность обучения"},
    {setting::accZ, "accZ", Kind::Int, 1, L"2", nullptr, L",", 1, L"Точность обучения"},
    {setting::accDisCount, "accDisCount", Kind::Int, 1, L"0", nullptr, L",", 0, L"Количество дискрет энкодера"},
    {setting::learnDisTime, "learnDisTime", Kind::Float, 1, L"100", nullptr, L",", 0, L"Коэффициент торможения после обучения для ременного привода"},
    {setting::trainTimeout, "trainTimeout", Kind::Float, 1, L"15", nullptr, L",", 0, L"с|Таймаут обучения"},
    {setting::calibrateSpeed, "calibrateSpeed", Kind::Float, 1, L"0", nullptr, L",", 0, L"Гц|Начальная частота вращения при автонастройке"},
    {setting::measurePreRevs, "measurePreRevs", Kind::Int, 1, L"12", nullptr, L",", 0, L"Количество оборотов накопления перед замером"},
    {setting::measureDelta, "measureDelta", Kind::Float, 1, L"3", nullptr, L",", 0, L"%|Погрешность измерения амплитуды"},
    {setting::measureAdjDelay, "measureAdjDelay", Kind::Float, 1, L"0", nullptr, L",", 0, L"с|Задержка перед корректировкой скорости"},
    {setting::measureNewSumAlg, "measureNewSumAlg", Kind::Bool, 1, L"y", nullptr, L",", 0, L"Новый алгоритм суммирования"},
    {setting::extControl, "extControl", Kind::Bool, 2, L"n,n", nullptr, L",", 0, L"Внешнее управление приводом"},
    {setting::measureGraph, "measureGraph", Kind::Bool, 1, L"y", nullptr, L",", 0, L"Всегда отображать сигналы с датчиков"},
    {setting::turningHz, "turningHz", Kind::Float, 2, L"0.5,0.5", nullptr, L",", 1, L"Гц|Частота, подаваемая на ПЧ при довороте"},
    {setting::reverseAngle, "reverseAngle", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Обратное направление значений углов"},
    {setting::defaultDirection, "defaultDirection", Kind::Int, 2, L"0,0", nullptr, L",", 0, L"Направление вращения по умолчанию"},
    {setting::weightHint, "weightHint", Kind::Bool, 1, L"n", L"y", L",", 0, L"Рекомендации по пробным грузам"},
    {setting::phaseShift, "phaseShift", Kind::Float, 4, L"0,0,0,0", nullptr, L",", 4, L"Постоянный сдвиг фазы колебаний, градусов"},
    {setting::vertPlanes, "vertPlanes", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Вертикальный интерфейс"},
    {setting::programVersion, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::spareTextA, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::spareTextB, "", Kind::Str, 1, L"", nullptr, L",", 0, nullptr},
    {setting::appName, "appName", Kind::Str, 1, L"-", nullptr, L",", 2, L"Наименование прибора"},
    {setting::devSerial, "devSerial", Kind::Str, 1, L"-", nullptr, L",", 2, L"Серийный номер станка"},
    {setting::appSerial, "appSerial", Kind::Str, 1, L"-", nullptr, L",", 2, L"Серийный номер прибора"},
    {setting::sensorsMkm, "sensorsMkm", Kind::Float, 4, L"0,0,0,0", nullptr, L",", 4, L"Чувствительность датчиков вибрации, mV/g"},
    {setting::sensorsK, "sensorsK", Kind::Float, 4, L"0.000305,0.000305,0.000305,0.000305", nullptr, L",", 4, L"Коэффициенты преобразования усилителя,  V/ед"},
    {setting::boardConvertK, "boardConvertK", Kind::Float, 4, L"0,0,0,0", nullptr, L",", 4, L"Коэффициенты преобразования платы,  V/ед"},
    {setting::stopOnBoostHit, "stopOnBoostHit", Kind::Bool, 1, L"y", nullptr, L",", 0, L"Останавливать балансировку при превышении уровня сигнала"},
    {setting::writeFilterOff, "", Kind::Bool, 1, L"n", nullptr, L",", 0, nullptr},
    {setting::maxRpm, "maxRpm", Kind::Float, 3, L"1000,1000,1000", nullptr, L",", 1, L"минˉ¹|Ограничения максимальной частоты вращения привода"},
    {setting::driveSourceRow, "", Kind::Str, 1, L"", nullptr, L",", 0, L"Выбор привода"},
    {setting::autoTurnSourceRow, "", Kind::Str, 1, L"", nullptr, L",", 0, L"Активирован автоматический доворот"},
    {setting::autoTurns, "autoTurns", Kind::Bool, 2, L"n,n", nullptr, L",", 0, L"Активирован доворот"},
    {setting::encoderAccs, "encoderAccs", Kind::Int, 2, L"2,2", nullptr, L",", 1, L"Точность обучения"},
    {setting::drvPowers, "drvPowers", Kind::Float, 3, L"10,10,10", nullptr, L",", 1, L"Н•м|Номинальный крутящий момент привода"},
    {setting::drvIntTypes, "drvIntTypes", Kind::Int, 2, L"1,1", nullptr, L",", 0, L"Тип кривой разгона/торможения"},
    {setting::maxAdjusts, "maxAdjusts", Kind::Int, 2, L"10,10", nullptr, L",", 1, L"Максимальное число попыток стабилизации"},
    {setting::testPoints, "testPoints", Kind::Int, 1, L"500", nullptr, L",", 0, L"Количество тестовых замеров на одну точку"},
    {setting::oneDirection, "oneDirection", Kind::Bool, 4, L"n,n,n,n", nullptr, L",", 0, L"Одно направление вращения"},
    {setting::serviceContacts, "serviceContacts", Kind::Str, 1, L"", nullptr, L",", 0, L"Контакты сервисного инженера"},
    {setting::speedBuffer, "speedBuffer", Kind::Int, 1, L"0", nullptr, L",", 0, L"Размер буфера усреднения скорости"},
    {setting::certShowMkm, "certShowMkm", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Отображать тестовые замеры в мкм"},
    {setting::certSpeedPeriod, "certSpeedPeriod", Kind::Float, 1, L"1", nullptr, L",", 0, L"с|Период измерения скорости"},
    {setting::invStabSignal, "invStabSignal", Kind::Bool, 2, L"n,n", nullptr, L",", 0, L"Получать сигнал стабилизации от инвертора"},
    {setting::resonantFilter, "resonantFilter", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Использовать резонансный фильтр"},
    {setting::useExternalMarker, "useExternalMarker", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Использовать внешний отметчик"},
    {setting::startAngle, "startAngle", Kind::Int, 1, L"0", nullptr, L",", 0, L"°|Положение угла отчета в градусах по часовой стрелке"},
    {setting::nominalSpeed, "nominalSpeed", Kind::Float, 3, L"0,0,0", nullptr, L",", 1, L"минˉ¹|Номинальная частота вращения двигателя на 50Гц"},
    {setting::invTypes, "invTypes", Kind::Int, 2, L"0,0", nullptr, L",", 0, L"Типы преобразователей частоты"},
    {setting::gearTypeIdx, "gearTypeIdx", Kind::Int, 3, L"0,0,0", nullptr, L",", 0, nullptr},
    {setting::autoTurnerIdx, "autoTurnerIdx", Kind::Int, 2, L"0,0", nullptr, L",", 0, nullptr},
    {setting::frezerDelta, "frezerDelta", Kind::Float, 1, L"1", nullptr, L",", 0, L"°|Точность установки угла поворота изделия"},
    {setting::sbSensors, "sbSensors", Kind::Bool, 4, L"n,n,n,n", nullptr, L",", 0, L"Установлены зарезонансные датчики"},
    {setting::frezaDirection, "frezaDirection", Kind::Bool, 2, L"n,n", nullptr, L",", 0, L"Обратное направление подачи"},
    {setting::dftMaxFreq, "dftMaxFreq", Kind::Float, 1, L"100", nullptr, L",", 0, L"Гц|Максимальная частота АЧХ"},
    {setting::dftFreq, "dftFreq", Kind::Float, 1, L"0", nullptr, L",", 0, L"Гц|Частота контроля подшипника"},
    {setting::dftFreqDelta, "dftFreqDelta", Kind::Float, 1, L"10", nullptr, L",", 0, L"%|Отклонение частоты контроля подшипника"},
    {setting::dftThreshold, "dftThreshold", Kind::Float, 1, L"5", nullptr, L",", 0, L"%|Порог контроля подшипника по амплитуде"},
    {setting::dftThresholdD, "dftThresholdD", Kind::Float, 1, L"0", nullptr, L",", 0, L"%|Порог контроля подшипника по дисбалансу"},
    {setting::thermalPrinter, "thermalPrinter", Kind::Bool, 1, L"n", nullptr, L",", 0, L"Термопринтер"},
    {setting::gearRatio, "gearRatio", Kind::Float, 1, L"1", nullptr, L",", 0, L"Передаточное число привода"},
    {setting::errMsg0, "errMsg0", Kind::Str, 1, L"ОШИБКА 1", nullptr, L",", 0, L"Дополнительная ошибка 1"},
    {setting::errMsg1, "errMsg1", Kind::Str, 1, L"ОШИБКА 2", nullptr, L",", 0, L"Дополнительная ошибка 2"},
    {setting::errMsg2, "errMsg2", Kind::Str, 1, L"ОШИБКА 3", nullptr, L",", 0, L"Дополнительная ошибка 3"},
    {setting::errMsg3, "errMsg3", Kind::Str, 1, L"ОШИБКА 4", nullptr, L",", 0, L"Дополнительная ошибка 4"},
    {setting::errMsg4, "errMsg4", Kind::Str, 1, L"ОШИБКА 5", nullptr, L",", 0, L"Дополнительная ошибка 5"},
    {setting::errMsg5, "errMsg5", Kind::Str, 1, L"ОШИБКА 6", nullptr, L",", 0, L"Дополнительная ошибка 6"},
    {setting::errMsg6, "errMsg6", Kind::Str, 1, L"ОШИБКА 7", nullptr, L",", 0, L"Дополнительная ошибка 7"},
    {setting::errMsg7, "errMsg7", Kind::Str, 1, L"ОШИБКА 8", nullptr, L",", 0, L"Дополнительная ошибка 8"},
    {setting::errMsgS, "errMsgS", Kind::Int, 1, L"0", nullptr, L",", 0, L"Начальный бит для проверки дополнительных ошибок"},
    {setting::errMsgN, "errMsgN", Kind::Int, 1, L"0", nullptr, L",", 0, L"Количество обрабатываемых дополнительных ошибок"},
    {setting::balanceEmar, "balanceEmar", Kind::Float, 1, L"0.4", nullptr, L",", 0, L"гмм/кг|Точность балансировки Emar"},
    {setting::balanceURR, "balanceURR", Kind::Float, 1, L"90", nullptr, L",", 0, L"%|Коэффициент уменьшения дисбаланса URRclaim"},
    {setting::machineType, "machineType", Kind::Str, 1, L"горизонтальный, дорезонансный", nullptr, L",", 0, L"Тип станка"},
    {setting::manufacturerName, "manufacturerName", Kind::Str, 1, L"ООО «Калво»", nullptr, L",", 0, L"Наименование производителя"},
    {setting::manufacturerAddress, "manufacturerAddress", Kind::Str, 1, L"", nullptr, L",", 0, L"Адрес производителя"},
    {setting::serviceAccessCode, "serviceAccessCode", Kind::AccessCode, 1, nullptr, nullptr, L",", 2, L"Код доступа к сервисному режиму"},
};

// The materials every fresh schema has, as their file lines.
constexpr const wchar_t* kDefaultMaterials[] = {
    L"БРОНЗА БРОФ7-0.2,8.8",
    L"ЛАТУНЬ ЛЦ40С,8.5",
    L"СТАЛЬ 20X,7.8",  // the X is a Latin letter
    L"ТИТАНОВ. СПЛАВ ВТ1-00,4.5",
};
// clang-format on

constexpr int kSchemaSize = static_cast<int>(std::size(kSchema));

// Linear search through the table; here it serves addListItems, which knows its two rows by id and
// not by position.
const SchemaRow& rowOf(setting::Id id) {
    for (const SchemaRow& row : kSchema)
        if (row.id == id) return row;
    // An id without a row is a programming error. The function returns a reference, so it has no
    // value with which to report a miss.
    std::abort();
}

// Picks the class for the row's kind and gives the new item to the caller. The initial values
// passed here (false, 0, 0.0 and the like) are not the defaults of the schema: those come from
// resetItem, which has to run before the item is used.
std::unique_ptr<Config::Item> makeItem(const SchemaRow& row) {
    switch (row.kind) {
        case Kind::Bool:
            return std::make_unique<ItemBool>(row.id, row.key, false, row.count, row.desc);
        case Kind::Int:
            return std::make_unique<ItemInt>(row.id, row.key, 0, row.count, row.desc);
        case Kind::Float:
            return std::make_unique<ItemFloat>(row.id, row.key, 0.0, row.count, row.desc);
        case Kind::Str:
            return std::make_unique<ItemStr>(row.id, row.key, L"", row.desc);
        case Kind::Filter:
            // No key is passed, because the constructor supplies kKey itself.
            return std::make_unique<ItemFilter>(row.id, row.desc);
        case Kind::AccessCode:
            // The constructor already sets the factory code; resetItem sets it once more with the
            // same result.
            return std::make_unique<ItemAccessCode>(row.id, row.key, row.desc);
        case Kind::Operators:
            return std::make_unique<OperatorList>(row.id, row.key, row.desc);
        case Kind::Materials:
            return std::make_unique<MaterialList>(row.id, row.key, row.desc);
    }
    // The switch has no default, so a compiler can warn about a kind without a case. The abort
    // covers a value outside the enumeration, for which there is no item to return.
    std::abort();
}

// Whether `item` is of the class the row declares, so that it can be reset in
// place.
bool hasKind(const Config::Item& item, Kind kind) {
    // typeid gives the exact class of the object. A dynamic_cast to ItemStr would also accept
    // ItemFilter and ItemAccessCode, which derive from it, and an item of the wrong class would
    // pass for a plain string.
    const std::type_info& type = typeid(item);
    switch (kind) {
        case Kind::Bool:
            return type == typeid(ItemBool);
        case Kind::Int:
            return type == typeid(ItemInt);
        case Kind::Float:
            return type == typeid(ItemFloat);
        case Kind::Str:
            return type == typeid(ItemStr);
        case Kind::Filter:
            return type == typeid(ItemFilter);
        case Kind::AccessCode:
            return type == typeid(ItemAccessCode);
        case Kind::Operators:
            return type == typeid(OperatorList);
        case Kind::Materials:
            return type == typeid(MaterialList);
    }
    return false;
}

// Tells buildSchema whether the items can be reset in place. It compares position by position, so
// the same items in another order do not count as the schema. Items beyond the table are allowed,
// since buildSchema removes them afterwards.
bool holdsSchema(const Config& config) {
    const Config::Items& items = config.items();
    // Also keeps the index below within bounds, as the loop runs to kSchemaSize and not to the
    // number of items.
    if (static_cast<int>(items.size()) < kSchemaSize) return false;
    for (int i = 0; i < kSchemaSize; ++i) {
        const SchemaRow& row = kSchema[i];
        const Config::Item& item = *items[i];
        // The class test matters beyond the comparison: resetItem casts to ItemFilter and
        // ItemAccessCode on the word of the row alone, without a check of its own.
        if (item.id() != row.id || !hasKind(item, row.kind)) return false;
        // The filter's key is dropped after start-up; every other key stays.
        if (row.kind != Kind::Filter && item.key() != row.key) return false;
    }
    return true;
}

// Gives an item of the row's class the row's defaults for the profile.
void resetItem(Config::Item& item, const SchemaRow& row, MachineProfile profile) {
    // For planes the alternate profile takes "y,n,n,y" and the standard one "y,y,y,y"; delta has
    // no alternate default, so both take "6". The result is null for the kinds that have no
    // default text, and their cases below must not use it.
    const wchar_t* value =
        profile == MachineProfile::alternate && row.alternate ? row.alternate : row.standard;
    switch (row.kind) {
        case Kind::Bool:
        case Kind::Int:
        case Kind::Float:
            // The separator first: it splits the default text into the values.
            item.setStr(row.separator);
            // With the separator "-" already set, the text "10-5-3" of sessions gives the values
            // 10, 5 and 3.
            item.fromText(value);
            break;
        case Kind::Str:
            // For a string item setStr sets the value itself, whereas for the number and flag
            // items above it sets the separator.
            item.setStr(value);
            break;
        case Kind::Filter:
            // The key may have been dropped since start-up, and a reset puts it back. The cast
            // holds because the item either came from makeItem for this row or passed hasKind.
            static_cast<ItemFilter&>(item).setWritten(true);
            item.setStr(value);
            break;
        case Kind::AccessCode:
            // Setting the code through setStr would turn it into a hash; this call keeps the
            // factory code in its plain form.
            static_cast<ItemAccessCode&>(item).resetToFactory();
            break;
        case Kind::Operators:
            // Unlike the materials, the operators have no default lines to feed in afterwards.
            item.beforeLoad();
            break;
        case Kind::Materials:
            // Runs ahead of the default lines, as its name asks, because they enter the list the
            // way lines of a file do.
            item.beforeLoad();
            // The entries go through the same parser as lines of the settings file, so they must
            // keep its form: the name, a comma and the number.
            for (const wchar_t* line : kDefaultMaterials)
                item.fromText(line);
            break;
    }
    // Must follow the switch: fromText can raise the read count, as ItemAccessCode::fromText does,
    // and defaults must not look like values read from a file.
    item.setReadCount(0);
    item.setFlags(row.flags);
}

// Makes the item, gives it its defaults and only then moves it into the config, so the config
// never receives an item that still holds the constructor's values. After the move the local
// pointer is null, so the reset could not come later. The item lands at the end, which makes the
// order of the calls the order of the items.
void appendItem(Config& config, const SchemaRow& row, MachineProfile profile) {
    std::unique_ptr<Config::Item> item = makeItem(row);
    resetItem(*item, row, profile);
    config.add(std::move(item));
}

}  // namespace

// ---------------------------------------------------------------------------
ItemFilter::ItemFilter(int id, const wchar_t* desc) : ItemStr(id, kKey, L"", desc) {}

// Switches the key between kKey and none without touching the filter's text. Because the key can
// be missing at any time after start-up, holdsSchema leaves it out of its comparison for this
// kind, and resetItem switches it on again.
void ItemFilter::setWritten(bool written) {
    _key = written ? kKey : "";
}

// ---------------------------------------------------------------------------
ItemAccessCode::ItemAccessCode(int id, std::string key, const wchar_t* desc)
    : ItemStr(id, std::move(key), L"", desc) {
    // Gives a new item a code that check can match before any file is read. The call inside is
    // qualified with ItemStr, so it does not depend on virtual dispatch during construction.
    resetToFactory();
}

// Reads a plain code from 0 to kMaxCode, both included; anything else gives nullopt. A stored hash
// begins with "$" and so is not taken for a code.
std::optional<int> ItemAccessCode::readCode(std::wstring_view text) {
    std::size_t used = 0;
    const int code = platform::parseInt(text, &used);
    // The number alone cannot tell a typed 0 from a text without a number, so the count of
    // characters used decides that.
    if (used == 0 || code < 0 || code > kMaxCode) return std::nullopt;
    return code;
}

// The common way in for text from the file and from the editor. A hash is kept as it is, a plain
// code in range is hashed, and any other text leaves the item unchanged without a report, so a
// caller that needs to know must compare the text before and after.
void ItemAccessCode::store(std::wstring_view text) {
    // isHash tests the form only. A hash with parameters other than this program's is stored too,
    // but passwords::check then refuses it, so no entry matches it.
    if (passwords::isHash(text)) {
        // The qualified call is essential: this class's own setStr leads back to store and would
        // recurse without end.
        ItemStr::setStr(text);
        return;
    }
    // A plain code, from a file written before codes were hashed or typed in
    // the settings editor: kept only as its hash from now on.
    if (const std::optional<int> code = readCode(text)) setCode(*code);
}

// Takes the value from a settings file. It returns 1 in all cases, even when store rejects the
// text, so the result does not tell whether the code was accepted.
int ItemAccessCode::fromText(std::wstring_view text) {
    // Counted before the text is looked at, so a line with an unusable code still counts as read.
    setReadCount(readCount() + 1);
    // The factory code stands in the file in its plain form as it is written
    // at the first start; it stays so, without a hash to make at every load.
    if (readCode(text) == kFactoryServiceAccessCode) {
        // Leaves before store, which would hash the code, and without setting _hashedOnLoad, as
        // nothing in the file needs replacing.
        resetToFactory();
        return 1;
    }
    // store returns nothing, so the old text is kept to find out whether it changed anything.
    const std::wstring before = getStr();
    store(text);
    // Records that a plain code from the file was replaced. A text that was a hash already does
    // not set the flag, and neither does a rejected one, which leaves the item as it was. The code
    // already held still counts as a change, because every hash gets a new random salt.
    if (!passwords::isHash(text) && getStr() != before) _hashedOnLoad = true;
    return 1;
}

// Differs from fromText in two ways: it does not raise the read count, and it makes no exception
// for the factory code, which becomes a hash when it is set here.
void ItemAccessCode::setStr(std::wstring_view text) {
    store(text);
}

void ItemAccessCode::resetToFactory() {
    // Goes past this class's setStr on purpose, since that would hash the code. The plain form is
    // what fromText recognises at the next load and what check compares without computing a hash.
    ItemStr::setStr(std::to_wstring(kFactoryServiceAccessCode));
}

// Refuses a code outside 0 to kMaxCode with false and leaves the stored text alone.
bool ItemAccessCode::setCode(int code) {
    if (code < 0 || code > kMaxCode) return false;
    // The phrase that is hashed is the number written out again by std::to_wstring, not the text
    // as typed: whatever reads as 42 is hashed as "42". check forms its phrase the same way, and
    // the two must stay alike or stored codes would stop matching.
    ItemStr::setStr(passwords::hash(std::to_wstring(code)));
    return true;
}

// Compares an entry with the stored code in either of its two forms. The entry is turned into a
// number first, so the comparison is of codes and not of their spelling.
bool ItemAccessCode::check(std::wstring_view entry) const {
    std::size_t used = 0;
    const int typed = platform::parseInt(entry, &used);
    // Without this test an entry that holds no number would be compared as whatever value parseInt
    // returned for it.
    if (used == 0) return false;
    const std::wstring stored = getStr();
    // Recomputes the hash with the stored salt and parameters, which is deliberately slow work,
    // unlike the plain comparison below.
    if (passwords::isHash(stored)) return passwords::check(stored, std::to_wstring(typed));
    // The factory code, still in its plain form.
    const std::optional<int> plain = readCode(stored);
    // If the stored text is not a readable code, plain is empty and the result is false for every
    // entry; the test also has to precede the dereference.
    return plain && *plain == typed;
}

// ---------------------------------------------------------------------------
std::optional<MachineProfile> profileForResetCode(int code) {
    // The code selects the profile as well as permitting the reset: each of the two known codes
    // stands for one set of defaults.
    if (code == kStandardResetCode) return MachineProfile::standard;
    if (code == kAlternateResetCode) return MachineProfile::alternate;
    // buildSchema takes this as a refusal and leaves the config as it is.
    return std::nullopt;
}

// After a successful buildSchema the declared items occupy the indexes from 0 to one less than
// this number; items that are added later come behind them.
int schemaItemCount() {
    return kSchemaSize;
}

// Appends both lists at the end of the config without looking for lists already there, so it
// belongs in a config that does not have them yet.
void addListItems(Config& config) {
    // Profiles do not differ in the lists.
    appendItem(config, rowOf(setting::o), MachineProfile::standard);
    // Second, because the materials row follows the operators row in the table and holdsSchema
    // compares by position.
    appendItem(config, rowOf(setting::m), MachineProfile::standard);
}

// Brings the config to the defaults of the profile that the code stands for. It returns false only
// for an unknown code. When the schema is already there, the item objects survive and only their
// contents change; otherwise all of them are replaced, and references to the old items must not be
// used any more.
bool buildSchema(Config& config, int code) {
    const std::optional<MachineProfile> profile = profileForResetCode(code);
    // Decided before the first change, so a wrong code costs no settings.
    if (!profile) return false;
    // From here on item i can be treated as an item of row i, including the casts in resetItem.
    if (holdsSchema(config)) {
        // Undeclared keys of the last load go; no id finds them.
        config.removeItemsFrom(kSchemaSize);
        // Only the tail was removed, so the positions that holdsSchema matched still hold.
        for (int i = 0; i < kSchemaSize; ++i)
            resetItem(*config.items()[i], kSchema[i], *profile);
        return true;
    }
    // A single mismatch leads to a full rebuild: nothing is carried over from the old items, even
    // from those that did match.
    config.clear();
    for (const SchemaRow& row : kSchema) {
        // Adding the materials here as well would give the config two such lists and push every
        // later item one place away from its row.
        if (row.kind == Kind::Materials) continue;  // appended with the operators
        // This works only while the materials row directly follows the operators row. With another
        // row between them the items would no longer stand in table order, holdsSchema would fail,
        // and every later reset would rebuild the config instead of resetting it in place.
        if (row.kind == Kind::Operators)
            addListItems(config);
        else
            appendItem(config, row, *profile);
    }
    return true;
}
