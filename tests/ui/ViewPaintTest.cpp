// The View's paint cycle, repaint bands, logical height, About texts and the
// snapshot ring.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ScreenShots.h"
#include "TempDir.h"
#include "ViewFixture.h"
#include "machine/MachineFixture.h"
#include "platform/Files.h"
#include "settings/Version.h"

namespace {

using namespace testing_ui;

using ViewPaint = ViewTest;

// The scale is the logical size over the client size, so it turns client pixels into logical ones:
// 1280 / 1024 = 1.25 across and 1024 / 768 down for the last case. The two axes scale
// independently, and the presented frame keeps its 1280 x 1024 whatever the client area is.
TEST_F(ViewPaint, PaintScalesToTheClientArea) {
    struct Case {
        ui::Size client;
        double scaleX, scaleY;
    };
    const Case cases[] = {{{1280, 1024}, 1.0, 1.0},
                          {{640, 512}, 2.0, 2.0},
                          {{1280, 512}, 1.0, 2.0},
                          {{1024, 768}, 1.25, 1024.0 / 768}};
    for (const auto& c : cases) {
        _host.client = c.client;
        _view->paint();
        EXPECT_DOUBLE_EQ(_view->_scaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(_view->_scaleY, c.scaleY);
        ASSERT_NE(_host.lastFrame, nullptr);
        EXPECT_EQ(_host.lastFrame->width(), 1280);
        EXPECT_EQ(_host.lastFrame->height(), 1024);
    }
}

TEST_F(ViewPaint, TheWorkerIsStoppedBeforeTheScreensAreDeleted) {
    // The fake machine reports its worker gone at the second shutdown.
    int shutdownsSeenByTheScreen = -1;
    // Runs from the screen's destructor, inside the reset below. Reading the counter there needs
    // the machine still alive, so the View has to delete its screens before it lets go of the
    // machine. If the screen were never deleted, the value would stay -1.
    _root->onDelete = [&] { shutdownsSeenByTheScreen = _machine->shutdowns; };
    _view.reset();
    // One shutdown call is not enough for the fake machine, so a count of 2 shows that the View
    // asked again until the worker was gone, and only then deleted the screen.
    EXPECT_EQ(shutdownsSeenByTheScreen, 2);
}

TEST_F(ViewPaint, RedrawPaintsTheWholeWindowABandOrNothing) {
    // Counted from here, so presents made while the fixture started the View don't matter.
    const int before = _host.presents;
    _view->redraw(0);
    EXPECT_EQ(_host.presents, before);
    _view->redraw(100);
    _view->redraw(-1);
    ASSERT_EQ(_host.presents, before + 2);
    EXPECT_EQ(_host.presentedRows[std::size_t(before)], 100);
    // Zero means different things on the two sides: redraw(0) presents nothing, while the whole
    // repaint asked for with -1 reaches the window as rows 0.
    EXPECT_EQ(_host.presentedRows[std::size_t(before) + 1], 0);
}

TEST_F(ViewPaint, TheCanvasIsClearedAndTheScreenDrawnEveryPaint) {
    screen(
        [](View& v) { v.addCommandElement(100, 100, 200, 60, 1, L"Кнопка", 0, 0, nullptr, true); });
    _view->paint();
    const ui::Image& frame = *_host.lastFrame;
    EXPECT_TRUE(pixelIs(frame, 5, 5, ui::rgb(255, 255, 255), "view-cleared"));
    // The button covers x from 100 and y from 100, so this point lies just inside its corner,
    // clear of the centred caption, while (5, 5) above is bare canvas.
    EXPECT_TRUE(pixelIs(frame, 110, 110, ui::rgb(210, 211, 213), "view-cleared"));
    saveScreen(frame, "view-one-button");
}

TEST_F(ViewPaint, SetHeightResizesTheWindowTopMost) {
    _view->setHeight(600);
    EXPECT_EQ(_view->logicalHeight(), 600);
    EXPECT_TRUE(_host.topMost);
    EXPECT_EQ(_host.resizedTo, (ui::Size{1280, 600}));
    _view->paint();
    EXPECT_EQ(_host.lastFrame->height(), 600);
    // The test host takes the requested size as its client size, so 600 logical rows meet 600
    // client rows and the scale stays 1.
    EXPECT_DOUBLE_EQ(_view->_scaleY, 1.0);
    _view->setHeight(0);  // refused
    EXPECT_EQ(_view->logicalHeight(), 600);
}

TEST_F(ViewPaint, AboutTextsWithoutAndWithTheBoard) {
    _view->setAboutText(kProgramVersionW, kProgramDateW, false);
    EXPECT_EQ(
        _view->aboutText(),
        L"Программное обеспечение\nИнтерфейс: v4.367 от 17.12.2020\nВсе права защищены © 2020");
    EXPECT_EQ(_view->aboutTextService(), _view->aboutText());
    // Without the board flag the machine is left alone and both texts are equal.
    EXPECT_EQ(_machine->applied, 0);
    _view->setAboutText(kProgramVersionW, kProgramDateW, true);
    EXPECT_EQ(mainConfig().item(setting::boardInfo).getStr(), L"Demo 0.0");
    EXPECT_EQ(_machine->applied, 1);
    EXPECT_EQ(_machine->boosted, 1);
    const std::wstring software =
        L"Программное обеспечение\nИнтерфейс: v4.367 от 17.12.2020\nСТАБИЛОН-ПО v4.0";
    EXPECT_EQ(_view->aboutText(), software + L"\nВсе права защищены © 2020");
    // The service text differs only by the revision: what follows the blank in "Demo 0.0" is put
    // after the version as R0.0.
    EXPECT_EQ(_view->aboutTextService(), software + L"R0.0\nВсе права защищены © 2020");
    // A board name without a blank adds neither line.
    _machine->apiName = L"KDCS";
    // Each call builds the texts afresh, so the software line of the previous call disappears even
    // though the flag is still true.
    _view->setAboutText(kProgramVersionW, kProgramDateW, true);
    EXPECT_EQ(
        _view->aboutTextService(),
        L"Программное обеспечение\nИнтерфейс: v4.367 от 17.12.2020\nВсе права защищены © 2020");
}

TEST_F(ViewPaint, AboutTextsWithALogoHaveNoNotice) {
    // A View of its own, because the fixture starts its View without a logo. With the board flag
    // false no machine is needed, so null is passed.
    View view(&_clock);
    view.init(&_host, _bitmap.get(), std::make_unique<ui::Image>(10, 10), nullptr);
    view.setAboutText(kProgramVersionW, kProgramDateW, false);
    EXPECT_EQ(view.aboutText(), L"Программное обеспечение\nИнтерфейс: v4.367 от 17.12.2020");
}

// A file that can't be opened gives an empty string, which then fails the comparisons with a JPEG.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ViewPaint, TheSnapshotRingKeepsTheLast100FramesOldestFirst) {
    // Three frames that differ: each shows one more button.
    for (int k = 0; k < 3; ++k) {
        // k is captured by value because the fixture keeps this builder and runs it again whenever
        // the root screen is shown.
        screen([k](View& v) {
            for (int i = 0; i <= k; ++i)
                v.addCommandElement(100 + 250 * i, 100, 200, 60, 1, L"Кадр", 0, 0, nullptr, true);
        });
        // The request holds for one paint, which clears it, so it is set again before every frame
        // wanted in the ring.
        _view->_snapshotRequest = true;
        _view->paint();
        EXPECT_FALSE(_view->_snapshotRequest);
    }
    TempDir dir;
    EXPECT_EQ(_view->dumpSnapshots(dir.path().wstring()), 3);
    for (int k = 0; k < 3; ++k) {
        char name[16];
        // Pictures are numbered from 1 and slots from 0: slot 0 becomes pic001.jpg.
        std::snprintf(name, sizeof name, "pic%03d.jpg", k + 1);
        const auto bytes = readAll(dir.path() / name);
        const auto& slot = _view->snapshots().slot(k);
        ASSERT_FALSE(slot.empty());
        EXPECT_EQ(bytes, std::string(slot.begin(), slot.end())) << name;
        // FF D8 is the marker every JPEG stream starts with.
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pic004.jpg"));
    // A picture the disk has no room for is neither left nor counted; the
    // later ones keep their numbers.
    TempDir full;
    // Writes to /dev/full fail with "no space left", so the link planted under the second name
    // makes just that picture fail.
    std::filesystem::create_symlink("/dev/full", full.path() / "pic002.jpg");
    EXPECT_EQ(_view->dumpSnapshots(full.path().wstring()), 2);
    EXPECT_FALSE(std::filesystem::exists(full.path() / "pic002.jpg"));
    // Checked apart from exists(), which follows links and would also be false for a link left
    // dangling.
    EXPECT_FALSE(std::filesystem::is_symlink(full.path() / "pic002.jpg"));
    EXPECT_EQ(readAll(full.path() / "pic003.jpg").substr(0, 2), "\xFF\xD8");
    // A plainer frame compresses smaller: its slot holds exactly the new JPEG.
    const std::size_t busy = _view->snapshots().slot(2).size();
    // 99 more frames make 102 in all. The first 100 fill slots 0 to 99, then the last two
    // overwrite slots 0 and 1, which leaves the index at 102 - 100 = 2. Only the very last frame
    // is drawn without buttons.
    for (int k = 3; k < 102; ++k) {
        if (k == 102 - 1) screen([](View&) {});
        _view->_snapshotRequest = true;
        _view->paint();
    }
    EXPECT_EQ(_view->snapshots().index(), 2);
    EXPECT_LT(_view->snapshots().slot(1).size(), busy);
    TempDir all;
    // Two of the 102 frames are overwritten. The dump starts with the oldest one left, in slot 2,
    // and wraps round to slot 1.
    EXPECT_EQ(_view->dumpSnapshots(all.path().wstring()), 100);
    // The newest frame (in slot 1) is the last picture.
    const auto& newest = _view->snapshots().slot(1);
    EXPECT_EQ(readAll(all.path() / "pic100.jpg"), std::string(newest.begin(), newest.end()));
}

TEST_F(ViewPaint, AnEmptyRingDumpsNothing) {
    TempDir dir;
    EXPECT_EQ(_view->dumpSnapshots(dir.path().wstring()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The real machine object on the demo machine: its board name gives the
// service text's revision part.
class ViewOnDemoMachine : public testing_machine::MachineTest {};

TEST_F(ViewOnDemoMachine, TheDemoMachinesNameGivesRevision00) {
    _boardPresent = false;
    Machine& machine = makeMachine();
    ASSERT_TRUE(machine.start(kProcessConnect));
    // Connecting goes on after start() returns, so the test waits for the notification and for
    // idle before it asks whether this is the demo machine.
    ASSERT_TRUE(_notes.waitFor(kProcessConnect));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(machine.isDemo());
    // Declared before the View so that it outlives it: the View keeps a pointer to its host.
    TestWindowHost host;
    View view(&_clock);
    // Ownership moves to the View, which from here on shuts down and deletes the machine.
    view.init(&host, nullptr, nullptr, std::move(_machine));
    view.setAboutText(kProgramVersionW, kProgramDateW, true);
    EXPECT_TRUE(view.aboutTextService().ends_with(L"v4.0R0.0\nВсе права защищены © 2020"));
    EXPECT_EQ(mainConfig().item(setting::boardInfo).getStr(), L"Demo 0.0");
}

}  // namespace
