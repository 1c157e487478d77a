#pragma once
// The parameter editor's test set-up: a View on the test window host with a
// machine that records the workpiece it is told about, a root screen that
// records the replies and closes what lies above it as the calling screens
// do, and a workpiece that records saving, the distance exchange, the
// history entry and its own deletion into one event log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Text.h"
#include "resources/Sprites.h"
#include "screens/PieceController.h"
#include "screens/ScreenOpeners.h"
#include "settings/Schema.h"
#include "settings/Settings.h"
#include "ui/FakeMachine.h"
#include "ui/PopupInputController.h"
#include "ui/ScreenShots.h"
#include "ui/TestWindowHost.h"
#include "ui/View.h"
#include "ui/ViewFixture.h"
#include "workpiece/Piece.h"
#include "workpiece/StorageFixture.h"

namespace testing_screens {

using Events = std::vector<std::string>;
using testing_ui::pixelIs;
using testing_ui::saveScreen;

class RecordingMachine : public testing_ui::FakeMachine {
public:
    explicit RecordingMachine(Events& events) : _events(events) {}
    void setPiece(WorkpieceBase* piece) override {
        _events.push_back(piece ? "setPiece" : "setPiece(none)");
        _piece = piece;
    }
    WorkpieceBase* getPiece() override { return _piece; }

private:
    Events& _events;
    WorkpieceBase* _piece = nullptr;
};

// A real workpiece (fields, texts, rules) whose file and readiness answers
// are scripted.
class RecordingPiece : public Piece {
public:
    explicit RecordingPiece(Events& events) : _events(events) {}
    ~RecordingPiece() override { _events.push_back("deleted"); }

    bool loadOrSave(std::wstring_view name, bool save, bool copyToAlt) override {
        if (save) {
            _events.push_back("saved:" + platform::toUtf8(name) + (copyToAlt ? "+alt" : ""));
            // A full or write-protected folder: nothing was written.
            if (saveFails) return false;
            if (name_.empty()) name_ = name;
            dirty = false;
        }
        return true;
    }
    void swapPlaneDistances() override {
        _events.push_back("swap");
        swapped = !swapped;
    }
    void writeParamsToHistory() override { _events.push_back("history"); }
    void copyToAlt() override { _events.push_back("copyToAlt"); }
    std::wstring getName(bool) override { return name_; }
    bool isCalibrated() override { return calibrated; }
    bool checkParams() override { return ready; }
    bool hasDistances() override { return distances; }
    bool isHistoryView() override { return historyView; }
    bool isDirty() override { return dirty; }
    bool isBuiltInFactors() override { return builtIn; }
    bool isFactorsComputed() override { return computed; }
    bool hasAltChanges() override { return altChanges; }

    std::wstring name_;
    bool calibrated = true, ready = true, distances = true, historyView = false;
    bool dirty = true, builtIn = false, computed = false, altChanges = false;
    bool swapped = false, saveFails = false;

private:
    Events& _events;
};

// The calling screen: records every id, and on the editor's reply closes
// what lies above it and shows itself, as list screens and the balancing
// screen do.
class CallerScreen : public testing_ui::TestScreen {
public:
    std::vector<int> closingIds;
    void onCommand(int id) override {
        testing_ui::TestScreen::onCommand(id);
        for (int c : closingIds)
            if (c == id) {
                closeAbove();
                return;
            }
    }
    void closeAbove() {
        Controller* current = _view->controller();
        if (current != this) {
            current->detach(this);
            delete current;
        }
        _view->setController(this);
        show();
    }
};

class PieceEditorTest : public ::testing::Test, protected testing_ui::ViewBed {
protected:
    void SetUp() override {
        buildSchema(mainConfig(), kStandardResetCode);
        testing_workpiece::setSupports({true, true, true, true});
        makeRootsInto(_root);
        _machine = startView(std::make_unique<RecordingMachine>(_events));
    }
    void TearDown() override {
        _view.reset();
        viewHooks() = ViewHooks{};
        screenOpeners() = ScreenOpeners{};
    }

    // A new recording workpiece with two planes in use, ready to balance.
    RecordingPiece* makePiece(int planes = 2) {
        auto* piece = new RecordingPiece(_events);
        usePlanes(*piece, planes);
        return piece;
    }
    static void usePlanes(Piece& piece, int planes) {
        Storage& store = piece.storage();
        testing_workpiece::generalRow(store)[0] = 1000;
        for (int p = 1; p <= 4; ++p)
            testing_workpiece::setPlane(store, p, {0});
        for (int p = 1; p <= planes; ++p)
            testing_workpiece::setPlane(store, p, {1, 100.0 * p, 0, 0, 10, 100, 0, 0, 1});
    }

    // Opens the editor over the root screen, as a calling screen does.
    PieceController* open(WorkpieceBase* piece, const wchar_t* title, bool editable, int backId,
                          int mask, bool altSet) {
        _root->closingIds = {backId};
        auto* editor = PieceController::create(_root, piece, title, editable, backId, mask, altSet);
        _view->setController(editor);
        editor->show();
        return editor;
    }

    // The element of the current controller with that caption, or null.
    const Element* find(const std::wstring& caption) const {
        const Controller* current = _view->controller();
        for (const Element& e : _view->elements())
            if (e.owner == current && e.caption == caption) return &e;
        return nullptr;
    }
    // Presses and releases the element of the current controller with that
    // caption; false when there is none or it cannot be pressed.
    bool press(const std::wstring& caption) { return press(find(caption)); }
    bool press(const Element* e) {
        if (!e || !e->enabled || (e->flags & ElementFlags::Label)) return false;
        testing_ui::tap(*_view, e->x + e->width / 2, e->y + e->height / 2);
        return true;
    }
    // Types the text into the current input popup and confirms it.
    bool typeAndConfirm(const std::wstring& text) {
        auto* input = dynamic_cast<PopupInputController*>(_view->controller());
        if (!input) return false;
        input->_text = text;
        return press(L"Готово");
    }
    std::wstring currentTitle() const { return _view->controller()->_title; }

    ui::Canvas& render() {
        _canvas = std::make_unique<ui::Canvas>(1280, 1024);
        _canvas->clear(ui::rgb(255, 255, 255));
        _view->controller()->draw(*_canvas, *_bitmap, _view->elementCount());
        return *_canvas;
    }

    TempDir _dir;
    ScopedWorkingDir _cwd{_dir.path()};
    Events _events;
    RecordingMachine* _machine = nullptr;
    CallerScreen* _root = nullptr;
    std::unique_ptr<ui::Canvas> _canvas;
};

}  // namespace testing_screens
