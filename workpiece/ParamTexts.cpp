/*
 * Finds the Russian text shown for one entry of the workpiece parameter table: the prompt, the
 * label, the stored value in words, or the wording of a numbered choice. A request enters through
 * getText, is split into row and column, and goes to the general row or to a plane; a plane's
 * answer then depends on the scheme, the correction kind and the method, read from the storage at
 * each call. Null means that the column or choice does not exist in the present state, while an
 * empty text means that it exists but has nothing to show. Texts are static literals except the
 * material text, which lives in a member that the next material request overwrites.
 */
#include "workpiece/ParamTexts.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/Numbers.h"
#include "settings/Config.h"
#include "settings/Schema.h"
#include "workpiece/StorageBase.h"

using namespace workpiece;

namespace {

// Deliberately not null: the functions below return null for a column or choice that is not
// available, so a numeric field without wording needs a real, empty string.
constexpr const wchar_t* kEmpty = L"";

// A value text in the short form (current value) and the long form
// (choice); a null long form means the choice is not offered.
struct ValueText {
    // Also filled for values that only the program sets, because a stored value must be
    // displayable even when it cannot be chosen.
    const wchar_t* current;
    const wchar_t* choice;
};

// The array size is deduced from the table, so the bounds test follows when an entry is added. A
// value outside the table, negative or too large, gives null; for kPlaneUses and value 2 the
// current form is a text but the choice form is null.
template <std::size_t N>
const wchar_t* pick(const ValueText (&table)[N], int value, bool current) {
    if (value < 0 || value >= static_cast<int>(N)) return nullptr;
    return current ? table[value].current : table[value].choice;
}

// A prompt and a label.
struct FieldText {
    const wchar_t* prompt;
    // Labels generally separate symbol, index and unit by semicolons, as in "h;max;мм"; a part
    // left out keeps its separators, as in "L;;мм".
    const wchar_t* label;
};

// Prompt, label or, for every other value, the empty text of a numeric field.
const wchar_t* numeric(const FieldText& field, int value) {
    if (value == ParamTexts::kPrompt) return field.prompt;
    if (value == ParamTexts::kLabel) return field.label;
    return kEmpty;
}

// --- Row 0 ---------------------------------------------------------------------

// Prompts of row 0 by column; the choice columns 3, 4, 5 and 9 have value
// texts of their own.
constexpr const wchar_t* kGeneralPrompts[kColumns] = {
    L"Введите частоту вращения изделия при балансировке, минˉ¹:",
    kEmpty,
    L"Введите приблизительную массу балансируемого изделия, кг:",
    L"Выберите тип привода вращения изделия:",
    L"Выберите точность измерения дисбалансов:",
    L"Выберите тип используемых коэффициентов влияния:",
    L"Введите диаметр поверхности у изделия под ремень, мм:",
    L"Введите диаметр приводного шкива, мм:",
    L"Введите фактор U station (20..60):",
    L"Выберите коэффициент уменьшения дисбаланса:",
    kEmpty,
    kEmpty,
    kEmpty,
    kEmpty,
};

// Indexed by the stored number, 0 for the shaft and 1 for the belt; setParam relies on the same
// order when it forces 1 on a machine that has only the belt drive.
constexpr ValueText kDriveTypes[] = {
    {L"Осевой", L"Осевой - при помощи приводного вала"},
    {L"Ременный", L"Ременный - при помощи накидного ремня"},
};

// Runs from low to high, so the accuracy 2 that changeScheme sets on entering the test scheme
// reads as high.
constexpr ValueText kAccuracies[] = {
    {L"Низкая", L"Низкая точность"},
    {L"Средняя", L"Средняя точность"},
    {L"Высокая", L"Высокая точность"},
};

// The parameter holds the position in this table and not the percentage: a stored 2 is shown as
// 90%.
constexpr ValueText kReductions[] = {
    {L"80%", L"80%"},
    {L"85%", L"85%"},
    {L"90%", L"90%"},
    {L"95%", L"95%"},
};

// Coefficient kinds on a machine with exactly two active supports; with
// another number of supports only 0, 1 (bearing control) and 6 are offered.
constexpr ValueText kFactorKinds[] = {
    {L"Определяемые КВ", L"Определяемые КВ"},
    {L"Опред. КВ с V-пл.", L"Определяемые КВ с V-плоскостью"},
    {L"Встроенные КВ", L"Встроенные КВ"},
    {L"Встроен. КВ с V-пл.", L"Встроенные КВ с V-плоскостью"},
    {L"Опред. КВ с 1-пл.бал.", L"Определяемые КВ с одноплоскостной балансировкой"},
    {L"Опред. КВ для диск.рот.", L"Определяемые КВ для дискообразных роторов"},
    {L"Опред. КВ с подшипн.", L"Определяемые КВ с контролем подшипников"},
};
// Kept apart from kFactorKinds because on machines without exactly two supports choice 1 also
// carries this text, although entry 1 of the table names the V-plane.
constexpr const wchar_t* kBearingChoice = L"Определяемые КВ с контролем подшипников";
// In the test scheme this is choice 1, whereas the ordinary table has the built-in coefficients at
// 2.
constexpr const wchar_t* kBuiltInFactors = L"Встроенные КВ";

// --- Plane rows ----------------------------------------------------------------

constexpr FieldText kPlaneFields[8] = {
    {L"Выберите способ использования опоры при балансировке:", kEmpty},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите допустимый остаточный дисбаланс в плоскости:", L"D;tol;"},
    {L"Введите радиус корректировки в плоскости изделия, мм:", L"R;;мм"},
    {L"Выберите вид корректировки дисбаланса в плоскости:", kEmpty},
    {L"Выберите способ корректировки дисбаланса в плоскости:", kEmpty},
};

// Values 2 and 3 have no choice form because they are not picked by hand: setParam writes them
// into rows 1 to 3 when a coefficient kind with a fixed plane layout is chosen.
constexpr ValueText kPlaneUses[] = {
    {L"Выключена", L"Опора отключена и не используется"},
    {L"Включена", L"Опора включена и используется"},
    {L"Включена", nullptr},
    {L"V-плоскость", nullptr},
};

// The positions must agree with the CorrectionKind values, since the stored number is used both as
// the index here and in comparisons with that enumeration.
constexpr ValueText kKinds[] = {
    {L"Добавлением масс", L"Добавлением масс"},
    {L"Удалением масс", L"Удалением масс"},
    {L"Центрированием", L"Центрированием"},
};

// The method number has a meaning only together with the correction kind: 1 is constructive angles
// here but face drilling in kRemovingMethods. That is why clearDependents zeroes the method when
// the kind changes.
constexpr ValueText kAddingMethods[] = {
    {L"На произвольн. углах", L"На произвольных углах"},
    {L"На констр. углах", L"На конструктивных углах"},
    {L"На дуге", L"На дуге"},
};

// The stored method number is the index, so inserting an entry in the middle would give existing
// workpieces a different method name; new methods belong at the end.
constexpr ValueText kRemovingMethods[] = {
    {L"На произвольн. углах", L"На произвольных углах"},
    {L"Торцевым сверлением", L"Торцевым сверлением"},
    {L"Радиальным сверл.", L"Радиальным сверлением"},
    {L"Фрезеровкой лыски", L"Фрезеровкой лыски"},
    {L"Фрезеровкой дуги", L"Фрезеровкой дуги"},
};

// Columns 8-13 by method; a null prompt marks a column without texts.
constexpr FieldText kNone = {nullptr, nullptr};
// Unlike kNone this has a non-null prompt, so it passes the test for missing texts and the column
// answers with an empty string instead of null.
constexpr FieldText kNothingShown = {kEmpty, kEmpty};
constexpr const wchar_t* kMaterialPrompt = L"Выберите материал:";
constexpr const wchar_t* kMinMassPrompt = L"Введите минимальный вес корректирующего груза, г:";
constexpr const wchar_t* kMinMassLabel = L"m;min;г";

// The same column means different things by method: the material prompt is in slot 3 here, column
// 11, while a milled plane has its feed rate there and its material in slot 2, column 10.
constexpr FieldText kDrillFields[6] = {
    {L"Введите диаметр просверливаемого отверстия, мм:", L"D;;мм"},
    {L"Введите толщину стенки между соседними отверстиями, мм:", L"s;;мм"},
    {L"Введите максимальную глубину просверливаемого отверстия, мм", L"h;max;мм"},
    {kMaterialPrompt, nullptr},
    {L"Введите угол заточки сверла, °", L"✖;;°"},
    {L"Введите количество дополнительных отверстий вряду:", L"n;;"},
};

// Slot 4 answers null and slot 5 an empty text, so the two unused columns are told apart by the
// result.
constexpr FieldText kMillFields[6] = {
    {L"Введите ширину фрезерования, мм", L"w;;мм"},
    {L"Введите максимальную глубину фрезерования, мм", L"h;max;мм"},
    {kMaterialPrompt, nullptr},
    {L"Введите скорость подачи, мм/с", L"v;под;мм/c"},
    kNone,
    kNothingShown,
};

constexpr FieldText kConstrFields[6] = {
    {kMinMassPrompt, kMinMassLabel},
    {L"Введите максимальный вес груза на конструктивном углу, г:", L"m;max;г"},
    {L"Введите число конструктивных углов коррекции в плоскости:", L"N"},
    kNone,
    kNothingShown,
    kNothingShown,
};

constexpr FieldText kArcFields[6] = {
    {kMinMassPrompt, kMinMassLabel},
    {L"Введите удельную линейную массу груза, г/мм:", L"m;udel;г/мм"},
    kNone,
    kNone,
    kNone,
    kNone,
};

// Columns 9-12 exist only with bearing-control coefficients.
constexpr FieldText kMassFields[6] = {
    {kMinMassPrompt, kMinMassLabel},
    {L"Введите диаметр шариков подшипника, мм:", L"d;ш;мм"},
    {L"Введите диаметр сепаратора подшипника, мм:", L"d;с;мм"},
    {L"Введите угол контакта шариков с дорожкой качения, °:", L"A;конт;°"},
    {L"Введите количество шариков подшипника:", L"✖;;"},
    kNone,
};

// --- Test scheme ---------------------------------------------------------------

constexpr const wchar_t* kSupportNames[kPlanes] = {
    L"Опора №1",
    L"Опора №2",
    L"Опора №3",
    L"Опора №4",
};

// In the test scheme columns 6 to 9 hold radii and masses instead of kind, method and minimal
// mass. The length of this table is also the column limit of getTestSchemeText, so columns 10 to
// 13 have no text there.
constexpr FieldText kTestFields[10] = {
    {L"Выберите опору для плоскости:", kEmpty},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите геометрический параметр, мм:", L"L;;мм"},
    {L"Введите минимально достижимый остаточный дисбаланс, гмм:", L"U;mar;гмм"},
    {L"Введите радиус корректировки в плоскости изделия, мм:", L"R;;мм"},
    {L"Введите радиус центра масс корректирующих грузов, мм:", L"r;;мм"},
    {L"Введите радиус центра масс торцевых корректирующих грузов, мм:", L"r₁;;мм"},
    {L"Введите массу стационарного контрольного груза, г:", L"m;station;г"},
    {L"Введите массу перемещаемого контрольного груза, г:", L"m;travel;г"},
};
// Stands in for the entry of kTestFields in plane 2, where that column holds a computed control
// mass and not a radius.
constexpr FieldText kControlMassField = {L"Введите массу контрольного груза, г:", L"m;umar;г"};
constexpr const wchar_t* kNoSupport = L"-";

// Densities of the materials list that name the same material, g/cm³.
constexpr double kDensityMatch = 0.01;
// Counts the terminating zero, so a material text has at most 127 characters.
constexpr std::size_t kMaterialChars = 128;

// Takes a support index from 0, while the names count from 1: index 2 gives "Опора №3".
// Out-of-range indices give null, which lets callers pass stored or computed numbers unchecked.
const wchar_t* supportName(int index) {
    return index >= 0 && index < kPlanes ? kSupportNames[index] : nullptr;
}

}  // namespace

// Keeps only the addresses, so the storage and the settings must outlive this object; later
// changes in either show up at the next request.
ParamTexts::ParamTexts(const StorageBase& storage, Config& settings)
    : _storage(&storage), _settings(&settings) {}

// Counts the switched-on flags in the setting, not the planes used by the workpiece. It is read
// anew at each call, so the offered choices follow a change of the setting.
int ParamTexts::supportCount() const {
    const Config::Item& planes = _settings->item(setting::planes);
    int count = 0;
    for (int i = 0; i < kPlanes; ++i)
        if (planes.getBool(i)) ++count;
    return count;
}

// The index runs row by row with kColumns entries each. With 14 columns, index 34 is row 2, column
// 6: the correction kind of plane 2. The range test here guarantees a valid column for the prompt
// table in getGeneralText, which does not test it again.
const wchar_t* ParamTexts::getText(int index, int value) {
    if (index < 0 || index >= kParamCount) return nullptr;
    const int row = index / kColumns;
    const int col = index % kColumns;
    if (row == 0) return getGeneralText(col, value);
    return getPlaneText(row, col, value);
}

const wchar_t* ParamTexts::getGeneralText(int col, int value) {
    // Answered before the switch, so choice columns and numeric columns share one prompt table;
    // the cases below then deal only with values and labels.
    if (value == kPrompt) return kGeneralPrompts[col];
    const bool current = value == kCurrent;
    switch (col) {
        case general::kDriveType:
            // The current value is shown as stored; a choice stands for the
            // drive type the machine offers for it.
            return pick(kDriveTypes,
                        current ? _storage->getDriveType() : _storage->mapDriveChoice(value, false),
                        current);
        case general::kAccuracy:
            return pick(kAccuracies, current ? _storage->getAccuracy() : value, current);
        case general::kFactorKind:
            return getFactorKindText(value);
        case general::kReduction:
            // The table stores numbers as floating point, so the stored choice is converted before
            // it can serve as an index; pick then turns down anything outside 0 to 3.
            return pick(kReductions,
                        current ? platform::saturatingInt(_storage->getParam(0, col)) : value,
                        current);
        default:
            return kEmpty;
    }
}

const wchar_t* ParamTexts::getFactorKindText(int value) {
    const bool current = value == kCurrent;
    const int kind =
        current ? platform::saturatingInt(_storage->getParam(0, general::kFactorKind)) : value;
    // Only kinds above 0 are special in the test scheme. Kind 0, the determined coefficients,
    // falls through to the ordinary table, and kinds from 2 upwards are not offered.
    if (_storage->isTestScheme() && kind > 0) return kind == 1 ? kBuiltInFactors : nullptr;
    if (kind < 0 || kind >= static_cast<int>(std::size(kFactorKinds))) return nullptr;
    // Comes before the support count is looked at, so a stored kind keeps its own name even where
    // it could not be chosen on this machine.
    if (current) return kFactorKinds[kind].current;
    if (supportCount() == 2) return kFactorKinds[kind].choice;
    // Bearing control takes the place of the V-plane on such machines.
    if (kind == 1 || kind == static_cast<int>(FactorKind::Bearing)) return kBearingChoice;
    // Without exactly two supports, kinds 2 to 5 end here as null. Kind 1 was answered above with
    // the bearing text, matching setParam, which stores the bearing kind for choice 1 when there
    // are more than two supports.
    return kind == 0 ? kFactorKinds[0].choice : nullptr;
}

// The test scheme is sorted out first because it gives the same columns other meanings. What
// remains is narrowed by plane use, then by column: below kMinMass the texts are common to all
// methods, from there on getMethodText decides.
const wchar_t* ParamTexts::getPlaneText(int plane, int col, int value) {
    if (_storage->isTestScheme()) return getTestSchemeText(plane, col, value);
    if (col < 0 || col >= kColumns || plane < 1 || plane > kPlanes) return nullptr;
    // The use column is exempt, since a switched-off plane must still show its state and offer to
    // be switched on.
    if (col != column::kUse) {
        if (!_storage->isPlaneUsed(plane)) return nullptr;
        // Single-plane balancing corrects plane 2 only.
        if (_storage->isSinglePlaneFactors() && plane != 2) return nullptr;
    }
    // Must precede the lookup below, as kPlaneFields has entries for columns 0 to 7 only.
    if (col >= column::kMinMass) return getMethodText(plane, col, value);

    const FieldText& field = kPlaneFields[col];
    const bool current = value == kCurrent;
    const int stored = platform::saturatingInt(_storage->getParam(plane, col));
    switch (col) {
        case column::kUse:
            if (value == kPrompt || value == kLabel) return numeric(field, value);
            return pick(kPlaneUses, current ? stored : value, current);
        case column::kKind: {
            if (value == kPrompt || value == kLabel) return numeric(field, value);
            // Choice and stored value pass the same plane-count test, so centring is neither
            // offered nor shown unless exactly two planes are used. setParam keeps to this by
            // returning all kinds to 0 when a centred workpiece no longer has two planes.
            const int kind = current ? stored : value;
            // Centring corrects a crankshaft on its two planes.
            if (kind == static_cast<int>(CorrectionKind::Centring) &&
                _storage->countPlanes(false) != 2)
                return nullptr;
            return pick(kKinds, kind, current);
        }
        case column::kMethod: {
            const int kind = _storage->getCorrectionKind(plane);
            if (kind == static_cast<int>(CorrectionKind::Adding)) {
                if (value == kPrompt || value == kLabel) return numeric(field, value);
                return pick(kAddingMethods, current ? stored : value, current);
            }
            if (kind == static_cast<int>(CorrectionKind::Removing)) {
                if (value == kPrompt || value == kLabel) return numeric(field, value);
                return pick(kRemovingMethods, current ? stored : value, current);
            }
            // A centred plane has no correction method.
            return nullptr;
        }
        default:
            return numeric(field, value);
    }
}

// Tries drilling, milling, constructive angles and arc masses in turn; a plane that is none of
// these gets the texts for plain masses. Each table starts at kMinMass, so column 8 is slot 0 and
// column 13 is slot 5.
const wchar_t* ParamTexts::getMethodText(int plane, int col, int value) {
    if (col < column::kMinMass || col >= kColumns) return nullptr;
    const int slot = col - column::kMinMass;
    if (_storage->isDrilling(plane)) {
        if (col == column::kExtraHoles && !_storage->isRadialDrilling(plane)) return nullptr;
        // Everything but the prompt goes to the materials list, because the column stores a
        // density that has to be shown as a name. A label request gives null there.
        if (col == column::kDrillDensity && value != kPrompt)
            return getMaterialText(plane, col, value);
        return numeric(kDrillFields[slot], value);
    }
    if (_storage->isMillingFlat(plane) || _storage->isMillingArc(plane)) {
        // Tested before numeric so that a column without texts answers null to a prompt, a label
        // and a value alike.
        if (!kMillFields[slot].prompt) return nullptr;
        if (col == column::kMillDensity && value != kPrompt)
            return getMaterialText(plane, col, value);
        return numeric(kMillFields[slot], value);
    }
    if (_storage->isConstrAngles(plane)) return getConstrText(col, value);
    if (_storage->isArcMass(plane)) return getArcText(col, value);
    return getMassText(col, value);
}

const wchar_t* ParamTexts::getMassText(int col, int value) {
    if (col < column::kMinMass || col >= kColumns) return nullptr;
    const FieldText& field = kMassFields[col - column::kMinMass];
    if (!field.prompt) return nullptr;
    // The minimal mass is shown for every coefficient kind, but the ball bearing's dimensions only
    // where bearing control uses them.
    if (col != column::kMinMass && !_storage->isBearingFactors()) return nullptr;
    return numeric(field, value);
}

const wchar_t* ParamTexts::getConstrText(int col, int value) {
    if (col < column::kMinMass || col >= kColumns) return nullptr;
    const FieldText& field = kConstrFields[col - column::kMinMass];
    return field.prompt ? numeric(field, value) : nullptr;
}

const wchar_t* ParamTexts::getArcText(int col, int value) {
    if (col < column::kMinMass || col >= kColumns) return nullptr;
    const FieldText& field = kArcFields[col - column::kMinMass];
    return field.prompt ? numeric(field, value) : nullptr;
}

// The value is a row of the materials list for a choice, but the plane keeps only the density, so
// the current material has to be found by searching. The returned pointer addresses _material and
// holds only until the next material request; a caller that needs two names at once must copy the
// first.
const wchar_t* ParamTexts::getMaterialText(int plane, int col, int value) {
    if (value == kPrompt) return kMaterialPrompt;
    if (value == kLabel || value < kCurrent) return nullptr;
    const auto* list = dynamic_cast<const MaterialList*>(&_settings->item(setting::m));
    // If the setting is not a materials list, no choices are offered and the current value is
    // still shown as a number.
    const std::vector<Material>* materials = list ? &list->records() : nullptr;
    if (value >= 0) {
        if (!materials || value >= static_cast<int>(materials->size())) return nullptr;
        _material = (*materials)[value].name;
    } else {
        const double density = _storage->getParam(plane, col);
        _material.clear();
        if (materials)
            for (const Material& m : *materials)
                if (std::fabs(m.density - density) <= kDensityMatch) {
                    // The first record close enough wins: a stored 7.8 matches a record of 7.805
                    // but not one of 7.82. Two materials with nearly equal densities therefore
                    // both show the name listed first.
                    _material = m.name;
                    break;
                }
        // Also reached when the matching record has an empty name, so the current value is not
        // left blank.
        if (_material.empty()) _material = platform::formatRealW(density, 6) + L" г/см³";
    }
    if (_material.size() >= kMaterialChars) _material.resize(kMaterialChars - 1);
    return _material.c_str();
}

// Plane 1 and plane 3 each take a support, and the offers keep plane 1's support before plane 3's.
// The choice numbers must be counted exactly as setParam counts them, otherwise the text chosen
// and the support stored would differ.
const wchar_t* ParamTexts::getTestSchemeText(int plane, int col, int value) {
    if (col < 0 || col >= static_cast<int>(std::size(kTestFields)) || plane < 1 || plane > kPlanes)
        return nullptr;
    if (col != column::kUse) {
        if (plane == 2 && col == column::kControlMass) return numeric(kControlMassField, value);
        if (plane == 2 && col == column::kStationaryMass) return nullptr;
        return numeric(kTestFields[col], value);
    }

    // Column 0: the support of the plane. Plane 2, the V-plane, has none.
    if (plane == 2) return value <= 0 ? kNoSupport : nullptr;
    if (value == kPrompt || value == kLabel) return numeric(kTestFields[0], value);
    const int supports = supportCount();
    const auto supportOf = [this](int p) {
        return platform::saturatingInt(_storage->getParam(p, column::kTestSupport));
    };
    if (value < kCurrent) return nullptr;
    if (value == kCurrent) {
        // With more than two supports the assignment is read from the table. With two or fewer it
        // is fixed, and the stored index is not consulted.
        if (supports > 2) return supportName(supportOf(plane));
        return plane == 1 ? kSupportNames[0] : kSupportNames[1];
    }
    switch (plane) {
        case 1:
            // Supports before plane 3's.
            if (supports <= 2) return value == 0 ? kSupportNames[0] : nullptr;
            // The choice is the support index itself: with plane 3 on index 3, choices 0 to 2
            // offer supports №1 to №3 and choice 3 gives null.
            return value < supportOf(3) ? supportName(value) : nullptr;
        case 3:
            // Supports after plane 1's.
            if (supports <= 2) return nullptr;
            // Counted wide: plane 1's support may come from a damaged file.
            if (const std::int64_t support = std::int64_t{supportOf(1)} + 1 + value;
                support >= 0 && support < kPlanes)
                return supportName(static_cast<int>(support));
            return nullptr;
        default:
            return supportName(value);
    }
}
