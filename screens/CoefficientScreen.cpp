/*
 * Holds the helpers shared by the coefficient screens: number and angle handling, the placing of
 * plane columns, and the opening of the test mode, settings editor and notices above the screen.
 * The layout helpers and the redraws go through _view, and the plane labels and the test mode use
 * _piece, so both must be set before these are called. What is opened here answers later with the
 * id passed in, which the derived screen handles as a command.
 */
#include "screens/CoefficientScreen.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "machine/MachineBase.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/PopupController.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {

constexpr const wchar_t* kTestTitle = L"Внимание! Режим тестирования!";

}  // namespace

const Config::Item& CoefficientScreen::settingItem(int id) {
    return mainConfig().item(id);
}

// The text is taken by value, so the comma is replaced in a copy. Text that doesn't start with a
// number gives 0, the same as a typed zero.
double CoefficientScreen::readNumber(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L',') c = L'.';
    return std::wcstod(text.c_str(), nullptr);
}

std::wstring CoefficientScreen::format(const wchar_t* pattern, double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, pattern, value);
    return buffer;
}

// fmod keeps the sign of its argument, hence the added turn: 750 becomes 30, and -30 becomes 330.
double CoefficientScreen::wrapDegrees(double a) {
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

bool CoefficientScreen::near(double a, double b, double delta) {
    const double d = std::fabs(wrapDegrees(a) - wrapDegrees(b));
    // The shorter way round counts: 359 and 2 differ by 357 directly but by 3 across zero, so they
    // are near for a delta of 3.
    return std::min(d, 360.0 - d) <= delta;
}

wchar_t CoefficientScreen::planeChar(int plane) const {
    const std::wstring labels = _piece->getPlaneLabels();
    // Planes count from 1 and the labels from 0; a plane beyond the labels falls back to its
    // digit.
    if (plane >= 1 && plane <= int(labels.size())) return labels[std::size_t(plane - 1)];
    return wchar_t(L'0' + plane);
}

int CoefficientScreen::columnX(int plane) const {
    if (settingItem(setting::vertPlanes).getBool()) return _view->_leftMargin + _view->_columnWidth;
    return _view->_leftMargin + (plane - 1) * _view->_columnWidth;
}

int CoefficientScreen::columnY(int plane, int base) const {
    // One above the other, plane 2 stands at the base and plane 1 half a band lower: with a band
    // height of 200, plane 1 starts at base + 100.
    if (settingItem(setting::vertPlanes).getBool())
        return base + (2 - plane) * _view->_bandHeight / 2;
    return base;
}

void CoefficientScreen::startTest(int replyId) {
    if (auto& open = screenOpeners().machineController)
        open(this, kProcessTest, kTestTitle, replyId, replyId, _piece, 0, 0);
}

void CoefficientScreen::openSettings(int replyId) {
    auto& open = screenOpeners().settingsEditor;
    if (!open) return;
    if (Controller* editor = open(this, L"Измените настройки:", replyId, 9)) {
        // The editor is made current before it is shown, and the redraw comes last so that it
        // paints the finished editor.
        _view->setController(editor);
        editor->show();
        _view->redraw(-1);
    }
}

void CoefficientScreen::tell(const wchar_t* text, int closeId) {
    auto* notice = new PopupConfirmController;
    notice->init(this, text);
    notice->_cancelId = closeId;
    notice->open();
}

void CoefficientScreen::flipShowFactors() {
    Config::Item& item = mainConfig().item(setting::showBuiltInFactors);
    item.setBool(!item.getBool());
    // show runs again because the switch is a setting: the derived screen has to lay itself out
    // anew for the changed value.
    show();
    _view->redraw(-1);
}
