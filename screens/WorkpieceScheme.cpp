/*
 * Turns a workpiece's plane data into the inputs of a SchemePainter and draws the result.
 * setUpScheme() fills the painter's fields and calls layout(); drawScheme() relies on the plane
 * count, positions and flags left there, so it needs a painter set up for the same workpiece.
 * Labels, canvas and bitmap are supplied anew for each drawing.
 */
#include "screens/WorkpieceScheme.h"

#include "settings/Settings.h"
#include "ui/SchemePainter.h"
#include "ui/View.h"
#include "workpiece/WorkpieceBase.h"

namespace {

// The scheme of the test rotor, and the plane mode that joins planes.
constexpr int kTestScheme = 6;
constexpr int kJoinedPlanesMode = 2;
constexpr int kPlanes = 4;
// The mark of joined planes in the UI bitmap.
constexpr ui::Rect kJoinedMark{202, 107, 26, 26};

}  // namespace

void setUpScheme(SchemePainter& s, WorkpieceBase& p, const View* view) {
    s._pen2 = {ui::rgb(42, 40, 41), 2};
    s._pen4 = {ui::rgb(42, 40, 41), 4};
    s._penLight = {ui::rgb(241, 241, 242), 2};
    s._top = 33;
    s._upperRowY = 127;
    s._lowerRowY = 252;
    const int planes = p.countPlanes(false);
    const int planeMode = p.getPlaneMode();
    s._view = view;
    s._planeCount = planes;
    s._skippedSupport = planeMode != 0 ? 1 : -1;
    // Three planes count as a two-plane layout once a plane mode is set: 3 planes in mode 2
    // qualify, 3 in mode 0 do not and get none of the flags below.
    s._twoPlaneLayout = planes == 2 || (planes == 3 && planeMode != 0);
    s._crankshaftLayout = p.isCentring(p.lastPlane(true)) && planes == 2;
    s._jointPlanes = planeMode == kJoinedPlanesMode;
    // Cleared first because the cases below only set flags, and a painter may be set up again for
    // another workpiece.
    s._firstOverhung = s._lastOverhung = s._supportVariant = s._radiusView = false;
    if (planes == 1) {
        s._firstOverhung = true;
    } else if (s._twoPlaneLayout) {
        switch (p.changeScheme(0)) {
            case 1:
                s._lastOverhung = true;
                break;
            case 2:
                s._lastOverhung = s._supportVariant = true;
                break;
            case 3:
                s._firstOverhung = s._lastOverhung = true;
                break;
            case 4:
                s._firstOverhung = s._supportVariant = true;
                break;
            case 5:
                s._firstOverhung = true;
                break;
            case kTestScheme:
                s._radiusView = true;
                break;
            default:
                break;
        }
    }
    s.layout();
}

void drawScheme(SchemePainter& s, WorkpieceBase& p, const View& view, ui::Canvas& canvas,
                const ui::Image& uiBitmap, const std::wstring& labels) {
    if (s._planeCount < 1) return;
    // The scheme draws the planes in use one after another; each keeps its
    // own label (by plane number), as the columns and the results name it.
    s._labels.clear();
    // With planes 1 and 3 in use, labels "ABCD" give "AC"; a label string too short falls back to
    // the plane number, so "A" gives "A3".
    for (int plane = 1; plane <= kPlanes; ++plane)
        if (p.isPlaneUsed(plane))
            s._labels += std::size_t(plane - 1) < labels.size() ? labels[std::size_t(plane - 1)]
                                                                : wchar_t(L'0' + plane);
    s._canvas = &canvas;
    s._uiBitmap = &uiBitmap;
    s._view = &view;
    if (mainConfig().item(setting::vertPlanes).getBool()) {
        s.drawVertical();
    } else {
        s.drawSupports();
        s.drawDimensions();
        s.drawBody();
        s.drawPlaneLabels();
        if (p.getPlaneMode() == kJoinedPlanesMode && s._planeCount >= 2) {
            // Centres the mark between the first two planes: at x 300 and 500 the middle is 400
            // and the 26 wide mark starts at 387.
            const int middle = (s._planeX[0] + s._planeX[1]) / 2;
            canvas.drawImage(uiBitmap, kJoinedMark, middle - kJoinedMark.width / 2,
                             s._axisY - 13 - kJoinedMark.height);
        }
        if (s._radiusView) s.drawRadii();
    }
    // Both point to objects of the caller that may not outlive this call.
    s._canvas = nullptr;
    s._uiBitmap = nullptr;
}
