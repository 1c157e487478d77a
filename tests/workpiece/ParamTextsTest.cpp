// The parameter texts: prompts, labels, value texts and the choices offered.
#include "StorageFixture.h"
#include "workpiece/ParamTexts.h"

using namespace testing_workpiece;

namespace {

// These three selectors travel in the same argument as the zero-based choice numbers, so a case
// such as {idx(0, 3), 1, ...} asks for choice 1, while kCurrent asks for the text of the stored
// value.
constexpr int kCurrent = ParamTexts::kCurrent;
constexpr int kPrompt = ParamTexts::kPrompt;
constexpr int kLabel = ParamTexts::kLabel;

// The table is addressed row by row, 14 columns wide: row 0 holds the general parameters and rows
// 1 to 4 the planes. idx(1, 5) is 19, and the first index past row 4 is 5 * 14 = 70, which
// GeneralRow expects to have no text.
constexpr int idx(int row, int col) {
    return row * 14 + col;
}

// A text case: null expected means "no such text / not offered".
struct TextCase {
    int index;
    int value;
    // An empty string is a different expectation from null: getText must then return a valid
    // pointer to an empty text.
    const wchar_t* expected;
};

class ParamTextsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The texts are built once per test over the store and the machine settings, so the base
        // set-up has to run first. Tests change the store afterwards and expect the same object to
        // answer from the new values.
        _texts = std::make_unique<ParamTexts>(store(), mainConfig());
    }
    ParamTexts& texts() { return *_texts; }

    // Runs a table of cases against the current state of the store. A null where a text was
    // expected ends this helper, not the calling test, so the rest of that table is skipped while
    // later tables still run.
    void expectTexts(const std::vector<TextCase>& cases) {
        for (const TextCase& c : cases) {
            const wchar_t* text = texts().getText(c.index, c.value);
            SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
            if (!c.expected) {
                // An unexpected text is printed as UTF-8; the inner test keeps a null pointer out
                // of the conversion.
                EXPECT_EQ(text, nullptr) << platform::toUtf8(text ? text : L"");
            } else {
                // This has to be an ASSERT, because the next line builds a std::wstring from the
                // pointer and that is undefined for null.
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(std::wstring(text), c.expected);
            }
        }
    }

    std::unique_ptr<ParamTexts> _texts;
};

// Covers the general row, where number entries have a prompt but empty current texts and list
// entries have choices. The stored 2 in column 4 reads as high accuracy, and the stored 1 in
// column 9 as 85%. Past the last choice of a list the answer is null.
TEST_F(ParamTextsTest, GeneralRow) {
    generalRow(store())[4] = 2;
    generalRow(store())[9] = 1;
    // Mode 3 offers both drives, axial as choice 0 and belt as choice 1. The current text is the
    // short word, the choices carry the longer description.
    store().setDriveMode(3);
    expectTexts({
        {idx(0, 0), kPrompt, L"Введите частоту вращения изделия при балансировке, минˉ¹:"},
        {idx(0, 0), kCurrent, L""},
        {idx(0, 0), kLabel, L""},
        {idx(0, 1), kPrompt, L""},
        {idx(0, 1), 0, L""},
        {idx(0, 2), kPrompt, L"Введите приблизительную массу балансируемого изделия, кг:"},
        {idx(0, 3), kPrompt, L"Выберите тип привода вращения изделия:"},
        {idx(0, 3), kCurrent, L"Осевой"},
        {idx(0, 3), 0, L"Осевой - при помощи приводного вала"},
        {idx(0, 3), 1, L"Ременный - при помощи накидного ремня"},
        {idx(0, 3), 2, nullptr},
        {idx(0, 3), kLabel, nullptr},
        {idx(0, 4), kPrompt, L"Выберите точность измерения дисбалансов:"},
        {idx(0, 4), kCurrent, L"Высокая"},
        {idx(0, 4), 0, L"Низкая точность"},
        {idx(0, 4), 1, L"Средняя точность"},
        {idx(0, 4), 2, L"Высокая точность"},
        {idx(0, 4), 3, nullptr},
        {idx(0, 4), kLabel, nullptr},
        {idx(0, 5), kPrompt, L"Выберите тип используемых коэффициентов влияния:"},
        {idx(0, 6), kPrompt, L"Введите диаметр поверхности у изделия под ремень, мм:"},
        {idx(0, 7), kPrompt, L"Введите диаметр приводного шкива, мм:"},
        {idx(0, 8), kPrompt, L"Введите фактор U station (20..60):"},
        {idx(0, 8), kCurrent, L""},
        {idx(0, 9), kPrompt, L"Выберите коэффициент уменьшения дисбаланса:"},
        {idx(0, 9), kCurrent, L"85%"},
        {idx(0, 9), 0, L"80%"},
        {idx(0, 9), 3, L"95%"},
        {idx(0, 9), 4, nullptr},
        {idx(0, 10), kPrompt, L""},
        {idx(0, 13), kCurrent, L""},
        {70, kCurrent, nullptr},
        {-1, kPrompt, nullptr},
    });
}

// The choice number is a position in the offered list, not the stored drive type: the belt drive
// is choice 1 when both drives are offered but choice 0 when it stands alone.
TEST_F(ParamTextsTest, DriveChoicesFollowTheDriveMode) {
    // Belt only: the one choice offered is the belt drive.
    store().setDriveMode(2);
    // The current text follows this stored type, so it names the belt although the belt sits at
    // choice 0 in this mode.
    store().setDriveType(1);
    expectTexts({
        {idx(0, 3), kCurrent, L"Ременный"},
        {idx(0, 3), 0, L"Ременный - при помощи накидного ремня"},
        {idx(0, 3), 1, nullptr},
    });
    // The list is worked out again on the next call: choice 0 turns from the belt into the axial
    // drive without rebuilding the texts object.
    store().setDriveMode(1);
    expectTexts({
        {idx(0, 3), 0, L"Осевой - при помощи приводного вала"},
        {idx(0, 3), 1, nullptr},
    });
}

TEST_F(ParamTextsTest, CoefficientKindsOnTwoSupports) {
    // Supports 1 and 4 are present. With two supports the choice numbers 0 to 6 match the stored
    // kinds, which the loop below relies on.
    setSupports({true, false, false, true});
    expectTexts({
        {idx(0, 5), 0, L"Определяемые КВ"},
        {idx(0, 5), 1, L"Определяемые КВ с V-плоскостью"},
        {idx(0, 5), 2, L"Встроенные КВ"},
        {idx(0, 5), 3, L"Встроенные КВ с V-плоскостью"},
        {idx(0, 5), 4, L"Определяемые КВ с одноплоскостной балансировкой"},
        {idx(0, 5), 5, L"Определяемые КВ для дискообразных роторов"},
        {idx(0, 5), 6, L"Определяемые КВ с контролем подшипников"},
        {idx(0, 5), 7, nullptr},
        {idx(0, 5), kLabel, nullptr},
    });
    // The current value is shown in a shorter form than the same kind in the list; the position in
    // this array is the kind stored in column 5.
    const wchar_t* shortForms[] = {L"Определяемые КВ",       L"Опред. КВ с V-пл.",
                                   L"Встроенные КВ",         L"Встроен. КВ с V-пл.",
                                   L"Опред. КВ с 1-пл.бал.", L"Опред. КВ для диск.рот.",
                                   L"Опред. КВ с подшипн."};
    for (int kind = 0; kind < 7; ++kind) {
        generalRow(store())[5] = kind;
        expectTexts({{idx(0, 5), kCurrent, shortForms[kind]}});
    }
    // A stored kind outside the list gives null rather than an empty text, so a caller has to be
    // ready for a missing current text.
    generalRow(store())[5] = 9;
    expectTexts({{idx(0, 5), kCurrent, nullptr}});
}

TEST_F(ParamTextsTest, CoefficientKindsOnThreeSupports) {
    // A third support shortens the list to two kinds, and bearing control moves up to choice 1.
    // Its usual number 6 still gives the same text, while 2 to 5, which name kinds of the
    // two-support list, give null.
    setSupports({true, true, true, false});
    expectTexts({
        {idx(0, 5), 0, L"Определяемые КВ"},
        {idx(0, 5), 1, L"Определяемые КВ с контролем подшипников"},
        {idx(0, 5), 2, nullptr},
        {idx(0, 5), 3, nullptr},
        {idx(0, 5), 4, nullptr},
        {idx(0, 5), 5, nullptr},
        {idx(0, 5), 6, L"Определяемые КВ с контролем подшипников"},
    });
}

TEST_F(ParamTextsTest, CoefficientKindsInTheTestScheme) {
    setServiceMode(true);
    // The test scheme has its own list of two kinds. The number 1 means built-in coefficients
    // here, but the V-plane variant on two supports in the ordinary scheme, so a kind can't be
    // read without knowing the scheme.
    store().changeScheme(-1);
    expectTexts({
        {idx(0, 5), kCurrent, L"Определяемые КВ"},
        {idx(0, 5), 0, L"Определяемые КВ"},
        {idx(0, 5), 1, L"Встроенные КВ"},
        {idx(0, 5), 2, nullptr},
        {idx(0, 5), 6, nullptr},
    });
    generalRow(store())[5] = 1;
    expectTexts({{idx(0, 5), kCurrent, L"Встроенные КВ"}});
}

TEST_F(ParamTextsTest, PlaneColumnsZeroToSeven) {
    // The values fill the row from column 0: use 1, then kind of correction 1 (removing) in column
    // 6 and method 2 in column 7, which for removing is radial drilling.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 2});
    // Use 3 reads as V-plane. Kind 0 is adding, and its methods are numbered separately: 1 is
    // constructive angles here but face drilling for a plane that removes material.
    setPlane(store(), 2, {3, 0, 0, 0, 0, 0, 0, 1});
    // Use 2 also reads as switched on, though just 0 and 1 are offered as choices. This plane is
    // the third one in use, which takes centring off the list in column 6.
    setPlane(store(), 3, {2});
    expectTexts({
        {idx(1, 0), kPrompt, L"Выберите способ использования опоры при балансировке:"},
        {idx(1, 0), kLabel, L""},
        {idx(1, 0), kCurrent, L"Включена"},
        {idx(2, 0), kCurrent, L"V-плоскость"},
        {idx(3, 0), kCurrent, L"Включена"},
        {idx(1, 0), 0, L"Опора отключена и не используется"},
        {idx(1, 0), 1, L"Опора включена и используется"},
        {idx(1, 0), 2, nullptr},
        {idx(1, 0), 3, nullptr},
        {idx(1, 1), kPrompt, L"Введите геометрический параметр, мм:"},
        {idx(1, 3), kLabel, L"L;;мм"},
        {idx(1, 2), kCurrent, L""},
        {idx(1, 4), kPrompt, L"Введите допустимый остаточный дисбаланс в плоскости:"},
        {idx(1, 4), kLabel, L"D;tol;"},
        {idx(1, 5), kPrompt, L"Введите радиус корректировки в плоскости изделия, мм:"},
        {idx(1, 5), kLabel, L"R;;мм"},
        {idx(1, 6), kPrompt, L"Выберите вид корректировки дисбаланса в плоскости:"},
        {idx(1, 6), kLabel, L""},
        {idx(1, 6), kCurrent, L"Удалением масс"},
        {idx(1, 6), 0, L"Добавлением масс"},
        {idx(1, 6), 1, L"Удалением масс"},
        // Three planes in use: no centring.
        {idx(1, 6), 2, nullptr},
        {idx(1, 6), 3, nullptr},
        {idx(1, 7), kPrompt, L"Выберите способ корректировки дисбаланса в плоскости:"},
        {idx(1, 7), kCurrent, L"Радиальным сверл."},
        {idx(1, 7), 0, L"На произвольных углах"},
        {idx(1, 7), 1, L"Торцевым сверлением"},
        {idx(1, 7), 2, L"Радиальным сверлением"},
        {idx(1, 7), 3, L"Фрезеровкой лыски"},
        {idx(1, 7), 4, L"Фрезеровкой дуги"},
        {idx(1, 7), 5, nullptr},
        {idx(2, 7), kCurrent, L"На констр. углах"},
        {idx(2, 7), 0, L"На произвольных углах"},
        {idx(2, 7), 1, L"На конструктивных углах"},
        {idx(2, 7), 2, L"На дуге"},
        {idx(2, 7), 3, nullptr},
    });
    // With plane 3 off two planes remain in use, and choice 2 of column 6, centring, comes back.
    setPlane(store(), 3, {0});
    // Plane 2 now corrects by centring, kind 2. That kind has no method to choose, so column 7
    // loses its prompt and its choices too.
    setPlane(store(), 2, {1, 0, 0, 0, 0, 0, 2});
    expectTexts({
        {idx(1, 6), 2, L"Центрированием"},
        {idx(2, 6), kCurrent, L"Центрированием"},
        {idx(2, 7), kPrompt, nullptr},
        {idx(2, 7), kCurrent, nullptr},
        {idx(2, 7), 0, nullptr},
    });
}

TEST_F(ParamTextsTest, APlaneSwitchedOffHasOnlyItsUse) {
    // Plane 2 is left switched off. Its column 0 must keep its texts, since that is where the
    // plane is switched on.
    setPlane(store(), 1, {1});
    expectTexts({{idx(2, 0), kCurrent, L"Выключена"},
                 {idx(2, 0), kPrompt,
                  L"Выберите способ использования опоры при "
                  L"балансировке:"}});
    // Columns 1 to 13 must give null for the three selectors and for choice 0. An empty text would
    // count as a failure here.
    for (int col = 1; col < 14; ++col)
        for (int value : {kCurrent, kPrompt, kLabel, 0})
            EXPECT_EQ(texts().getText(idx(2, col), value), nullptr) << col << " " << value;
    // The bounds of the column are checked by calling getPlaneText directly, because idx(1, 14) is
    // 28, the same index as idx(2, 0), and getText would answer for the next plane.
    EXPECT_EQ(texts().getPlaneText(1, 14, kPrompt), nullptr);
    EXPECT_EQ(texts().getPlaneText(1, -1, kPrompt), nullptr);
}

TEST_F(ParamTextsTest, SinglePlaneBalancingTextsOnlyForPlaneTwo) {
    // Plane 1 is in use and has a radius stored, so its missing radius label below comes from the
    // coefficient kind and not from an empty row.
    setPlane(store(), 1, {2, 0, 0, 0, 0, 5});
    setPlane(store(), 2, {3, 0, 0, 0, 0, 5});
    // Kind 4 is single-plane balancing. Plane 1 keeps the text of its use but loses column 5,
    // while plane 2 keeps its radius.
    generalRow(store())[5] = 4;
    expectTexts({
        {idx(1, 0), kCurrent, L"Включена"},
        {idx(1, 5), kLabel, nullptr},
        {idx(2, 5), kLabel, L"R;;мм"},
    });
}

TEST_F(ParamTextsTest, DrillingTexts) {
    // Reading from column 6: removing (1), radial drilling (2), hole diameter 8, wall 2.4, depth
    // 20, density 8.5. The material is stored as its density, and 8.5 is found in the material
    // list as brass, which is also choice 1.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 2, 8, 2.4, 20, 8.5});
    expectTexts({
        {idx(1, 8), kPrompt, L"Введите диаметр просверливаемого отверстия, мм:"},
        {idx(1, 8), kLabel, L"D;;мм"},
        {idx(1, 8), kCurrent, L""},
        {idx(1, 9), kPrompt, L"Введите толщину стенки между соседними отверстиями, мм:"},
        {idx(1, 9), kLabel, L"s;;мм"},
        {idx(1, 10), kPrompt, L"Введите максимальную глубину просверливаемого отверстия, мм"},
        {idx(1, 10), kLabel, L"h;max;мм"},
        {idx(1, 11), kPrompt, L"Выберите материал:"},
        {idx(1, 11), kLabel, nullptr},
        {idx(1, 11), kCurrent, L"ЛАТУНЬ ЛЦ40С"},
        {idx(1, 11), 0, L"БРОНЗА БРОФ7-0.2"},
        {idx(1, 11), 2, L"СТАЛЬ 20X"},
        {idx(1, 11), 3, L"ТИТАНОВ. СПЛАВ ВТ1-00"},
        {idx(1, 11), 4, nullptr},
        {idx(1, 12), kPrompt, L"Введите угол заточки сверла, °"},
        {idx(1, 12), kLabel, L"✖;;°"},
        {idx(1, 13), kPrompt, L"Введите количество дополнительных отверстий вряду:"},
        {idx(1, 13), kLabel, L"n;;"},
        {idx(1, 13), kCurrent, L""},
    });
    // Axial drilling has no additional holes; a density of no material is
    // shown as a number.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 1, 8, 2.4, 20, 8.0});
    // Column 13 belongs to radial drilling and turns null with method 1. The number is written
    // without trailing zeros, so 8.0 becomes 8.
    expectTexts({
        {idx(1, 13), kPrompt, nullptr},
        {idx(1, 11), kCurrent, L"8 г/см³"},
    });
    // A density of 7.805 finds the steel, while the 8.0 above lies between the steel and the brass
    // at 8.5 and finds neither.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 1, 8, 2.4, 20, 7.805});
    expectTexts({{idx(1, 11), kCurrent, L"СТАЛЬ 20X"}});
    // Decimals that carry a value are kept: 2.75 is shown as 2.75.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 1, 8, 2.4, 20, 2.75});
    expectTexts({{idx(1, 11), kCurrent, L"2.75 г/см³"}});
}

TEST_F(ParamTextsTest, MillingTexts) {
    // Method 3 mills a flat: width 10, depth 2, density 4.5, feed 5. The material sits in column
    // 10 here, not in column 11 as for drilling, so the meaning of columns 8 to 13 depends on the
    // method in column 7. Column 12 has no text, but column 13 has an empty one.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 3, 10, 2, 4.5, 5});
    expectTexts({
        {idx(1, 8), kPrompt, L"Введите ширину фрезерования, мм"},
        {idx(1, 8), kLabel, L"w;;мм"},
        {idx(1, 9), kPrompt, L"Введите максимальную глубину фрезерования, мм"},
        {idx(1, 9), kLabel, L"h;max;мм"},
        {idx(1, 10), kPrompt, L"Выберите материал:"},
        {idx(1, 10), kCurrent, L"ТИТАНОВ. СПЛАВ ВТ1-00"},
        {idx(1, 10), 1, L"ЛАТУНЬ ЛЦ40С"},
        {idx(1, 11), kPrompt, L"Введите скорость подачи, мм/с"},
        {idx(1, 11), kLabel, L"v;под;мм/c"},
        {idx(1, 12), kPrompt, nullptr},
        {idx(1, 12), kCurrent, nullptr},
        {idx(1, 13), kPrompt, L""},
        {idx(1, 13), kCurrent, L""},
    });
    // Method 4, milling an arc, shares the depth label in column 9 with the flat.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 4});
    expectTexts({{idx(1, 9), kLabel, L"h;max;мм"}});
}

TEST_F(ParamTextsTest, ConstructiveArcAndMassTexts) {
    // Three planes that add mass, differing in column 7: constructive angles (1), an arc (2) and
    // free angles (0). They share the smallest mass in column 8 and part ways from column 9 on.
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 0, 1});
    setPlane(store(), 2, {1, 0, 0, 0, 0, 0, 0, 2});
    setPlane(store(), 3, {1, 0, 0, 0, 0, 0, 0, 0});
    const wchar_t* minMass = L"Введите минимальный вес корректирующего груза, г:";
    expectTexts({
        {idx(1, 8), kPrompt, minMass},
        {idx(1, 8), kLabel, L"m;min;г"},
        {idx(1, 9), kPrompt, L"Введите максимальный вес груза на конструктивном углу, г:"},
        {idx(1, 9), kLabel, L"m;max;г"},
        {idx(1, 10), kPrompt, L"Введите число конструктивных углов коррекции в плоскости:"},
        {idx(1, 10), kLabel, L"N"},
        {idx(1, 11), kPrompt, nullptr},
        {idx(1, 12), kPrompt, L""},
        {idx(1, 13), kCurrent, L""},
        {idx(2, 8), kPrompt, minMass},
        {idx(2, 9), kPrompt, L"Введите удельную линейную массу груза, г/мм:"},
        {idx(2, 9), kLabel, L"m;udel;г/мм"},
        {idx(2, 10), kPrompt, nullptr},
        {idx(2, 13), kCurrent, nullptr},
        {idx(3, 8), kLabel, L"m;min;г"},
        {idx(3, 8), kCurrent, L""},
        {idx(3, 9), kPrompt, nullptr},
        {idx(3, 12), kLabel, nullptr},
        {idx(3, 13), kPrompt, nullptr},
    });
    // With bearing control the bearing of the plane is described.
    generalRow(store())[5] = 6;
    // Kind 6 fills columns 9 to 12 of plane 3, of which the ones checked above were null, with the
    // ball bearing's data. Column 13 stays without a text.
    expectTexts({
        {idx(3, 9), kPrompt, L"Введите диаметр шариков подшипника, мм:"},
        {idx(3, 9), kLabel, L"d;ш;мм"},
        {idx(3, 10), kPrompt, L"Введите диаметр сепаратора подшипника, мм:"},
        {idx(3, 10), kLabel, L"d;с;мм"},
        {idx(3, 11), kPrompt, L"Введите угол контакта шариков с дорожкой качения, °:"},
        {idx(3, 11), kLabel, L"A;конт;°"},
        {idx(3, 12), kPrompt, L"Введите количество шариков подшипника:"},
        {idx(3, 12), kLabel, L"✖;;"},
        {idx(3, 12), 0, L""},
        {idx(3, 13), kPrompt, nullptr},
    });
    // The functions for one method take the column within the row, 10, and not the table index
    // idx(1, 10), which is 24.
    EXPECT_EQ(std::wstring(texts().getConstrText(10, kLabel)), L"N");
    EXPECT_EQ(std::wstring(texts().getMassText(8, kLabel)), L"m;min;г");
    EXPECT_EQ(texts().getArcText(11, kPrompt), nullptr);
}

TEST_F(ParamTextsTest, TestSchemeTexts) {
    setSupports({true, true, true, true});
    setPlane(store(), 1, {1});
    setPlane(store(), 2, {1});
    setServiceMode(true);
    // The expectations below hold for scheme 6 alone, so the test stops if the change leads
    // elsewhere.
    ASSERT_EQ(store().changeScheme(-1), 6);
    // setParam takes a choice number. Plane 1 is placed first because the list of plane 3 starts
    // after plane 1's support: with plane 1 at support 2, choice 0 of plane 3 is support 3.
    store().setParam(idx(1, 0), 1);  // plane 1 at support 2
    store().setParam(idx(3, 0), 0);  // plane 3 at support 3
    // In this scheme column 0 names a support instead of a use. Plane 2 has none and shows a dash,
    // plane 4 can take choices up to support 4, and some of columns 7 to 9 ask for different
    // things depending on the plane.
    expectTexts({
        {idx(1, 0), kPrompt, L"Выберите опору для плоскости:"},
        {idx(1, 0), kLabel, L""},
        {idx(1, 0), kCurrent, L"Опора №2"},
        {idx(3, 0), kCurrent, L"Опора №3"},
        {idx(2, 0), kCurrent, L"-"},
        {idx(2, 0), 0, L"-"},
        {idx(2, 0), kLabel, L"-"},
        {idx(2, 0), 1, nullptr},
        // Plane 1: the supports before plane 3's.
        {idx(1, 0), 0, L"Опора №1"},
        {idx(1, 0), 1, L"Опора №2"},
        {idx(1, 0), 2, nullptr},
        // Plane 3: the supports after plane 1's.
        {idx(3, 0), 0, L"Опора №3"},
        {idx(3, 0), 1, L"Опора №4"},
        {idx(3, 0), 2, nullptr},
        {idx(4, 0), 3, L"Опора №4"},
        {idx(4, 0), 4, nullptr},
        {idx(1, 1), kPrompt, L"Введите геометрический параметр, мм:"},
        {idx(1, 3), kLabel, L"L;;мм"},
        {idx(1, 4), kPrompt, L"Введите минимально достижимый остаточный дисбаланс, гмм:"},
        {idx(1, 4), kLabel, L"U;mar;гмм"},
        {idx(3, 5), kPrompt, L"Введите радиус корректировки в плоскости изделия, мм:"},
        {idx(3, 5), kLabel, L"R;;мм"},
        {idx(1, 6), kPrompt, L"Введите радиус центра масс корректирующих грузов, мм:"},
        {idx(1, 6), kLabel, L"r;;мм"},
        {idx(2, 7), kPrompt, L"Введите массу контрольного груза, г:"},
        {idx(2, 7), kLabel, L"m;umar;г"},
        {idx(1, 7), kPrompt, L"Введите радиус центра масс торцевых корректирующих грузов, мм:"},
        {idx(1, 7), kLabel, L"r₁;;мм"},
        {idx(2, 8), kPrompt, nullptr},
        {idx(3, 8), kPrompt, L"Введите массу стационарного контрольного груза, г:"},
        {idx(3, 8), kLabel, L"m;station;г"},
        {idx(2, 9), kPrompt, L"Введите массу перемещаемого контрольного груза, г:"},
        {idx(2, 9), kLabel, L"m;travel;г"},
        {idx(1, 9), kCurrent, L""},
        {idx(1, 10), kPrompt, nullptr},
        {idx(3, 13), kCurrent, nullptr},
    });
}

TEST_F(ParamTextsTest, TestSchemeSupportsOnTwoSupports) {
    setSupports({true, true, false, false});
    setPlane(store(), 1, {1});
    setPlane(store(), 2, {1});
    setServiceMode(true);
    ASSERT_EQ(store().changeScheme(-1), 6);
    // Plane 1 starts at support 1 and planes 3 and 4 at support 2. Plane 1 can't move on, because
    // the next support belongs to plane 3, whereas the list of plane 4 begins at support 1 again.
    expectTexts({
        {idx(1, 0), kCurrent, L"Опора №1"},
        {idx(3, 0), kCurrent, L"Опора №2"},
        {idx(4, 0), kCurrent, L"Опора №2"},
        {idx(1, 0), 0, L"Опора №1"},
        {idx(1, 0), 1, nullptr},
        {idx(3, 0), 0, nullptr},
        {idx(4, 0), 0, L"Опора №1"},
    });
}

// A support number from a damaged file as large as an int can hold offers no
// support after it (and does not overflow counting past it).
TEST_F(ParamTextsTest, TestSchemeSupportBeyondAnyIntOffersNothing) {
    setSupports({true, true, true, true});
    setPlane(store(), 1, {1});
    setPlane(store(), 2, {1});
    setServiceMode(true);
    ASSERT_EQ(store().changeScheme(-1), 6);
    store().setParam(idx(1, 0), 1);
    // Written straight into the table, past setParam, as loading a file could do. 3e9 is above
    // 2147483647, the largest 32-bit int, so the number must be limited before it is used as one.
    // Plane 1 then has no current text.
    planeRows(store())[2] = 3e9;
    expectTexts({
        {idx(1, 0), kCurrent, nullptr},
        {idx(3, 0), 0, nullptr},
        {idx(3, 0), 1, nullptr},
    });
}

TEST_F(ParamTextsTest, AMaterialTextStaysValidUntilTheNextCall) {
    setPlane(store(), 1, {1, 0, 0, 0, 0, 0, 1, 1, 8, 2.4, 20, 8.8});
    // The test compares the text before calling getText again, since the pointer is promised to
    // hold just until then. A caller that needs it longer must copy it.
    const wchar_t* text = texts().getText(idx(1, 11), kCurrent);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"БРОНЗА БРОФ7-0.2");
    // A long material name is cut to the 127 characters of the record.
    auto& list = static_cast<MaterialList&>(mainConfig().item(setting::m));
    list.records()[0].name = std::wstring(200, L'Ж');
    // Choice 0 is the record changed above, and the new name shows up without rebuilding the texts
    // object.
    text = texts().getText(idx(1, 11), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text).size(), 127u);
}

}  // namespace
