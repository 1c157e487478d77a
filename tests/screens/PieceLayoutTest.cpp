// The parameter editor's screen: which fields stand where for a two-plane
// and a four-plane workpiece (rendered as PNGs and probed), the general row
// of belt and axial drives, the scheme buttons, the value texts and which
// fields can be pressed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PieceEditorFixture.h"

namespace {

using namespace testing_screens;

constexpr ui::Color kPen = ui::rgb(42, 40, 41);

std::vector<const Element*> fieldsAt(const View& view, int y) {
    std::vector<const Element*> found;
    for (const Element& e : view.elements())
        if (e.y == y) found.push_back(&e);
    return found;
}

const Element* fieldWithValue(const View& view, int id, int value) {
    for (const Element& e : view.elements())
        if (e.id == id && e.value == value) return &e;
    return nullptr;
}

int pixelsOnRow(const ui::Image& image, int y, int from, int to, ui::Color color) {
    int n = 0;
    for (int x = from; x < to; ++x)
        n += image.pixel(x, y) == color ? 1 : 0;
    return n;
}

class PieceLayoutTest : public PieceEditorTest {
protected:
    // The editor owns the workpiece and deletes it with the View.
    PieceController* editorFor(int planes, bool editable = true) {
        _piece = makePiece(planes);
        _piece->name_ = L"rotor";
        return open(_piece, L"Введите параметры балансировки изделия:", editable, 110, 0, false);
    }

    // Probes the plane band of a rendered editor: the strip colour above the
    // band, every column's colour beside its fields, and the scheme's pen
    // on the axis between the first two planes.
    void probeBand(const ui::Image& image, const PieceController& editor, const std::string& name) {
        const View& v = *_view;
        EXPECT_TRUE(testing_ui::pixelIs(image, v._leftMargin + 4, 50, View::paletteColor(2), name));
        for (int c = 0; c < v._columnCount; ++c) {
            const int x = v._leftMargin + c * v._columnWidth + 4;
            EXPECT_TRUE(testing_ui::pixelIs(image, x, v._bandTop + 40,
                                            View::paletteColor(c % 2 == 0 ? 11 : 12), name))
                << "column " << c;
        }
        const SchemePainter& s = *editor._painter;
        EXPECT_GT(pixelsOnRow(image, s._axisY, s._planeX[0], s._planeX[1], kPen), 20) << name;
    }

    RecordingPiece* _piece = nullptr;
};

TEST_F(PieceLayoutTest, TwoPlaneWorkpieceScreen) {
    PieceController* editor = editorFor(2);
    const View& v = *_view;
    ASSERT_EQ(v._columnCount, 4);

    // Row 0 of both planes: the use choice in every column that has a plane.
    for (int i = 0; i < 2; ++i) {
        const Element* use =
            fieldWithValue(v, PieceController::kChoiceField, _piece->getRowIndex(i + 1));
        ASSERT_NE(use, nullptr) << "plane " << i + 1;
        int x, y;
        editor->fieldPosition(i, 0, 0, x, y);
        EXPECT_EQ(use->x, x);
        EXPECT_EQ(use->y, v._bandTop + 53);
        EXPECT_EQ(use->width, 273);
    }
    // The distance of each plane stands on the scheme's anchor for its plane.
    for (int k = 0; k < 2; ++k) {
        const Element* distance =
            fieldWithValue(v, PieceController::kNumericField, _piece->getRowIndex(k + 1) + 1);
        ASSERT_NE(distance, nullptr);
        int ax, ay;
        editor->_painter->fieldAnchor(SchemePainter::kPlaneField, k, ax, ay);
        EXPECT_EQ(distance->x, ax);
        EXPECT_EQ(distance->y, ay);
        EXPECT_EQ(distance->text2.substr(1, 1), k == 1 ? L"C" : L"B");
    }
    // Two correction planes: the scheme buttons on the first plane's row 3,
    // the " A;;мм" field on the last one's.
    EXPECT_NE(find(L"◂"), nullptr);
    EXPECT_NE(find(L"◃"), nullptr);
    const Element* a =
        fieldWithValue(v, PieceController::kNumericField, _piece->getRowIndex(2) + 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text2, L" A;;мм");
    // The unit button beside each tolerance, the tolerance's label without
    // its unit.
    const Element* unit =
        fieldWithValue(v, PieceController::kUnitButton, _piece->getRowIndex(1) + 4);
    ASSERT_NE(unit, nullptr);
    std::wstring unitName;
    _piece->getUnits(&unitName);
    EXPECT_EQ(unit->caption, unitName);
    const Element* tolerance =
        fieldWithValue(v, PieceController::kNumericField, _piece->getRowIndex(1) + 4);
    ASSERT_NE(tolerance, nullptr);
    EXPECT_EQ(unit->x, tolerance->x + 95);
    EXPECT_EQ(tolerance->text2.back(), L';');

    ui::Canvas& canvas = render();
    saveScreen(canvas, "piece-editor-2-planes");
    probeBand(canvas.image(), *editor, "piece-editor-2-planes");
    // A field face is drawn where the mass field stands.
    const Element* mass = fieldWithValue(v, PieceController::kNumericField, 2);
    ASSERT_NE(mass, nullptr);
    EXPECT_FALSE(canvas.pixel(mass->x + mass->width / 2, mass->y + 2) == View::paletteColor(2));

    // Changing the scheme rebuilds the screen with the first plane overhung.
    ASSERT_TRUE(press(L"◃"));
    EXPECT_EQ(_piece->changeScheme(0), 1);
    saveScreen(render(), "piece-editor-2-planes-scheme-1");
}

TEST_F(PieceLayoutTest, FourPlaneWorkpieceScreen) {
    PieceController* editor = editorFor(4);
    const View& v = *_view;
    ASSERT_EQ(v._columnCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(fieldWithValue(v, PieceController::kChoiceField, _piece->getRowIndex(i + 1)),
                  nullptr)
            << "plane " << i + 1;
    // Four correction planes: neither the scheme buttons nor the A field.
    EXPECT_EQ(find(L"◂"), nullptr);
    EXPECT_EQ(fieldWithValue(v, PieceController::kNumericField, _piece->getRowIndex(4) + 3),
              nullptr);
    // Rows from 4 on stand 60 px apart, numeric ones 92 px right of the
    // column's field position.
    const Element* radius =
        fieldWithValue(v, PieceController::kNumericField, _piece->getRowIndex(3) + 5);
    ASSERT_NE(radius, nullptr);
    int x, y;
    editor->fieldPosition(2, 5, 2, x, y);
    EXPECT_EQ(radius->x, x + 92);
    EXPECT_EQ(radius->y, v._bandTop + 53 + 120);

    ui::Canvas& canvas = render();
    saveScreen(canvas, "piece-editor-4-planes");
    probeBand(canvas.image(), *editor, "piece-editor-4-planes");
}

// The scheme draws the planes in use side by side and marks each with its own
// number, as the plane columns do: planes 1 and 3 are "1" and "3".
TEST_F(PieceLayoutTest, TheSchemeMarksEachPlaneWithItsOwnNumber) {
    PieceController* editor = editorFor(4);
    testing_workpiece::setPlane(_piece->storage(), 2, {0});
    testing_workpiece::setPlane(_piece->storage(), 4, {0});
    editor->show();
    saveScreen(render(), "piece-editor-planes-1-and-3");
    const SchemePainter& s = *editor->_painter;
    ASSERT_EQ(s._planeCount, 2);
    EXPECT_EQ(s._labels, L"13");
}

TEST_F(PieceLayoutTest, GeneralRowOfBeltAndAxialDrives) {
    editorFor(2);
    double* general = testing_workpiece::generalRow(_piece->storage());
    general[3] = 1;
    ASSERT_TRUE(_piece->isBeltDrive());
    _view->controller()->show();
    auto row = fieldsAt(*_view, 71);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[6]->x, 828);
    EXPECT_EQ(row[6]->width, 173);
    EXPECT_EQ(row[7]->x, 1022);
    EXPECT_EQ(row[7]->width, 223);

    general[3] = 0;
    ASSERT_FALSE(_piece->isBeltDrive());
    // The drive's single direction makes the direction field a label.
    mainConfig().item(setting::oneDirection).setBool(true, 0);
    _view->controller()->show();
    row = fieldsAt(*_view, 71);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[4]->x, 658);
    EXPECT_EQ(row[4]->width, 273);
    EXPECT_EQ(row[5]->x, 972);
    EXPECT_EQ(row[1]->id, PieceController::kDirectionField);
    EXPECT_TRUE(row[1]->flags & ElementFlags::Label);
    EXPECT_EQ(row[0]->text2, L" n;;минˉ¹");
    EXPECT_EQ(row[2]->text2, L" m;;кг");
}

TEST_F(PieceLayoutTest, ToleranceValueTextInTheUnitOfTheWorkpiece) {
    PieceController* editor = editorFor(2);
    const int index = _piece->getRowIndex(1) + 4;
    _piece->setPlaneParam(index, 12.3456);
    ASSERT_DOUBLE_EQ(_piece->getParamByIndex(index), 12.3456);
    std::wstring name;
    for (int i = 0; i < 4; ++i) {
        _piece->getUnits(&name);
        if (name == L"гм") break;
        _piece->nextUnits();
    }
    ASSERT_EQ(name, L"гм");
    EXPECT_EQ(editor->numericValueText(4, index), L"0.012");
    struct Case {
        double value;
        const wchar_t* text;
    };
    // Cut, never rounded: fewer decimals the more digits stand before the
    // point.
    const int radius = _piece->getRowIndex(1) + 5;
    for (const Case& c : {Case{123456.789, L"123457"}, Case{1234.56, L"1234.5"},
                          Case{12.3456, L"12.34"}, Case{1.23456, L"1.234"}, Case{250, L"250"}}) {
        _piece->setPlaneParam(radius, c.value);
        const std::wstring want = [&] {
            wchar_t t[64];
            std::swprintf(t, 64, L"%lg", _piece->getParamByIndex(radius));
            return std::wstring(t);
        }();
        if (want.find(L'.') == std::wstring::npos) continue;  // clamped by the store
        EXPECT_EQ(editor->numericValueText(5, radius), c.text) << c.value;
    }
}

TEST_F(PieceLayoutTest, ReadOnlyAndAlternativeSetFieldsCannotBePressed) {
    PieceController* editor = editorFor(2, false);
    for (const Element& e : _view->elements()) {
        if (e.y >= 944) continue;  // buttons
        if (e.id == PieceController::kNumericField || e.id == PieceController::kChoiceField) {
            EXPECT_TRUE(e.flags & ElementFlags::Label) << "field " << e.value;
        }
    }
    // The geometry entry opens the distance columns 1 and 3.
    editor->_columnMask = PieceController::kMaskGeometry;
    editor->show();
    const Element* distance =
        fieldWithValue(*_view, PieceController::kNumericField, _piece->getRowIndex(1) + 1);
    ASSERT_NE(distance, nullptr);
    EXPECT_FALSE(distance->flags & ElementFlags::Label);
    editor->_columnMask = 0;

    // Alternative set shown: the plane use is never pressable.
    editor->_altSet = true;
    editor->_editable = true;
    editor->show();
    for (int i = 0; i < 2; ++i) {
        const Element* use =
            fieldWithValue(*_view, PieceController::kChoiceField, _piece->getRowIndex(i + 1));
        ASSERT_NE(use, nullptr);
        EXPECT_TRUE(use->flags & ElementFlags::Label);
    }
    EXPECT_EQ(find(L"Параметры")->id, PieceController::kParamSetLamp);
    saveScreen(render(), "piece-editor-alternative-set");
    editor->_altSet = false;  // the editor deletes the workpiece again
}

TEST_F(PieceLayoutTest, CrankshaftValuesOfACentredLastPlane) {
    PieceController* editor = editorFor(2);
    // Plane 2 corrected by centring.
    testing_workpiece::setPlane(_piece->storage(), 2, {1, 200, 0, 0, 10, 100, 2, 0, 1});
    ASSERT_TRUE(_piece->isCentring(2));
    editor->show();
    const View& v = *_view;
    EXPECT_EQ(v._columnCount, 3);
    std::vector<const Element*> crank;
    for (const Element& e : v.elements())
        if (e.id == PieceController::kCrankField) crank.push_back(&e);
    ASSERT_EQ(crank.size(), 7u);
    ASSERT_TRUE(editor->_painter->inLowerRow(SchemePainter::kSupportField, 0));
    EXPECT_EQ(crank[0]->x, 594 - 120);
    EXPECT_EQ(crank[0]->y, 252 - 58);
    EXPECT_EQ(crank[1]->x, 594 - 160);
    EXPECT_EQ(crank[2]->x, 594 + 160);
    EXPECT_EQ(crank[2]->y, 252);
    for (int j = 3; j < 7; ++j) {
        EXPECT_EQ(crank[std::size_t(j)]->x, 595);
        EXPECT_EQ(crank[std::size_t(j)]->width, 90);
        EXPECT_EQ(crank[std::size_t(j)]->value, j);
    }
    // Plane 2's fields stand in the third column.
    const Element* use = fieldWithValue(v, PieceController::kChoiceField, _piece->getRowIndex(2));
    ASSERT_NE(use, nullptr);
    int x, y;
    editor->fieldPosition(2, 0, 1, x, y);
    EXPECT_EQ(use->x, x);

    // A crankshaft value is edited through the keyboard.
    ASSERT_TRUE(press(crank[2]));
    std::wstring prompt, label;
    _piece->getCrankParam(2, &prompt, &label);
    EXPECT_EQ(currentTitle(), prompt);
    ASSERT_TRUE(typeAndConfirm(L"3"));
    EXPECT_DOUBLE_EQ(_piece->getCrankParam(2, &prompt, &label), 3);

    // The scheme marks the second plane with its number, and the labels and
    // units of the scheme's fields keep apart.
    std::vector<ui::TextOverflow> texts;
    ui::Canvas& canvas = render(&texts);
    saveScreen(canvas, "piece-editor-crankshaft");
    EXPECT_EQ(editor->_painter->_labels, L"12");
    std::vector<const ui::TextOverflow*> labels;
    for (const ui::TextOverflow& t : texts)
        if (t.source.rfind("element", 0) != 0 && t.drawn.bottom() <= v._bandTop)
            labels.push_back(&t);
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            const ui::Rect& a = labels[i]->drawn;
            const ui::Rect& b = labels[j]->drawn;
            const bool apart =
                a.right() <= b.x || b.right() <= a.x || a.bottom() <= b.y || b.bottom() <= a.y;
            EXPECT_TRUE(apart) << "\"" << platform::toUtf8(labels[i]->text) << "\" and \""
                               << platform::toUtf8(labels[j]->text) << "\" touch";
        }
    EXPECT_TRUE(pixelIs(canvas.image(), v._leftMargin + 2 * v._columnWidth + 4, v._bandTop + 40,
                        View::paletteColor(11), "piece-editor-crankshaft"));
}

TEST_F(PieceLayoutTest, DrilledPlaneShowsItsPointAngleBesideTheDiameter) {
    PieceController* editor = editorFor(2);
    // Plane 1 removing by axial drilling, point angle 0.
    testing_workpiece::setPlane(_piece->storage(), 1,
                                {1, 100, 0, 0, 10, 100, 1, 1, 8, 0, 20, 7.8, 0, 0});
    ASSERT_TRUE(_piece->isDrilling(1));
    editor->show();
    const int base = _piece->getRowIndex(1);
    const Element* diameter = fieldWithValue(*_view, PieceController::kNumericField, base + 8);
    const Element* angle = fieldWithValue(*_view, PieceController::kNumericField, base + 12);
    ASSERT_NE(diameter, nullptr);
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->caption, L"120");
    EXPECT_EQ(angle->y, diameter->y) << "the pair shares one line";
    EXPECT_EQ(angle->x, diameter->x + 150) << "clear of the diameter's unit";
    EXPECT_EQ(angle->text2[0], L' ');
    int x, y;
    editor->fieldPosition(0, 8, 0, x, y);
    EXPECT_EQ(diameter->x, x - 65 + 92);
    saveScreen(render(), "piece-editor-drilled-plane");
}

}  // namespace
