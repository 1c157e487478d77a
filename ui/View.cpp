// View: construction and destruction, palette and fonts, the paint cycle, the
// About texts, the logical height and the snapshot ring.
#include "ui/View.h"

#include <array>
#include <chrono>
#include <thread>

#include "settings/Schema.h"
#include "settings/Settings.h"

namespace {

// Screens pick a colour by its position here, so a new colour belongs at the end and the order
// must not change. The array size is kPaletteSize, so the constant grows with the table.
const std::array<ui::Color, View::kPaletteSize> palette = {{
    ui::rgb(255, 255, 255),  // 0 white
    ui::rgb(0, 0, 0),        // 1 black
    ui::rgb(241, 241, 242), ui::rgb(226, 227, 228), ui::rgb(179, 179, 179), ui::rgb(210, 211, 213),
    ui::rgb(96, 96, 98), ui::rgb(52, 52, 53), ui::rgb(150, 152, 154),
    ui::rgb(237, 50, 55),                                                  // 9 red
    ui::rgb(51, 204, 51),                                                  // 10 green
    ui::rgb(196, 197, 198), ui::rgb(179, 181, 183), ui::rgb(237, 50, 55),  // 13 red, the same as 9
}};

// The screen fonts: the face as the screens name it, the cell height in
// logical pixels and the weight.
enum class Face { Calibri, TechnicBold, Futuris };
// One row of fontTable; cellHeight is in logical pixels of the canvas, before the scaling to the
// client area.
struct FontEntry {
    Face face;
    int cellHeight;
    int weight;
};
// The position in this table is the number passed to View::font, and the drawing code uses bare
// numbers: 12 is the 36 pixel bold face, 16 the technical face of 28 pixels. Inserting a row in
// the middle would change the font of every screen that uses a later number.
const std::array<FontEntry, View::kFontCount> fontTable = {{
    {Face::Calibri, 24, 400},     {Face::Calibri, 24, 700},     {Face::Calibri, 28, 700},
    {Face::Calibri, 28, 400},     {Face::Calibri, 28, 700},     {Face::Calibri, 32, 700},
    {Face::Calibri, 32, 400},     {Face::Calibri, 40, 400},     {Face::Calibri, 48, 400},
    {Face::Calibri, 48, 700},     {Face::Calibri, 60, 700},     {Face::Calibri, 85, 700},
    {Face::Calibri, 36, 700},     {Face::Calibri, 36, 400},     {Face::Calibri, 32, 400},
    {Face::Calibri, 16, 400},     {Face::TechnicBold, 28, 700}, {Face::TechnicBold, 60, 700},
    {Face::TechnicBold, 80, 700}, {Face::TechnicBold, 40, 700}, {Face::TechnicBold, 22, 700},
    {Face::TechnicBold, 28, 400}, {Face::Futuris, 30, 700},
}};

ui::Font makeFont(const FontEntry& entry) {
    using resources::FontId;
    switch (entry.face) {
        case Face::Calibri:
            // Only the regular face has two cuts: a weight of 700 or more selects the bold one,
            // anything lighter the regular one.
            return ui::Font(entry.weight >= 700 ? FontId::TextBold : FontId::TextRegular,
                            entry.cellHeight, entry.weight);
        case Face::TechnicBold:
            // The technical face has only its bold cut: a normal weight
            // asked of it still draws bold.
            return ui::Font(FontId::Technic, entry.cellHeight, 700);
        case Face::Futuris:
            return ui::Font(FontId::Display, entry.cellHeight, 700);
    }
    return ui::Font();
}

const wchar_t* const kRootTitle = L"Главное меню балансировочного станка";
const wchar_t* const kSoftwareProduct = L"\nСТАБИЛОН-ПО v4.0";
const wchar_t* const kNotice = L"\nВсе права защищены © ";

}  // namespace

// The static inside the function is built at the first call, so a hook can be set before a View
// exists and without depending on the initialisation order of other globals.
ViewHooks& viewHooks() {
    static ViewHooks hooks;
    return hooks;
}

// The clock is borrowed, not owned: a clock passed in must outlive the View.
View::View(platform::Clock* clock) : _clock(clock ? clock : &platform::steadyClock()) {}

View::~View() {
    // The worker is stopped and joined first: until then it may still read
    // the workpiece that a screen of the chain owns.
    if (_machine) {
        // The worker ends on its own time; shutdown reports when it is gone.
        while (!_machine->shutdown())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The member is cleared before the delete, so code that runs while the chain is being
    // destroyed finds no current controller instead of one that is half gone.
    Controller* chain = _controller;
    _controller = nullptr;
    delete chain;
    // The machine object goes last: destructors in the chain can still reach it through machine().
    _machine.reset();
}

// The order matters: window, bitmap, machine and fonts are in place before the root controller is
// made and shown, because its show may already lay out and paint with them.
void View::init(ui::WindowHost* window, const ui::Image* uiBitmap, std::unique_ptr<ui::Image> logo,
                std::unique_ptr<MachineBase> machine) {
    _window = window;
    _uiBitmap = uiBitmap;
    _logo = std::move(logo);
    _machine = std::move(machine);
    resources::registerFonts();
    // Without the clear, a second init would append a second set of fonts behind the first one.
    _fonts.clear();
    for (const auto& entry : fontTable)
        _fonts.push_back(makeFont(entry));
    // With no hook set, or a hook that returns null, the View stays without a controller and
    // paintBand shows an empty white canvas.
    if (auto& make = viewHooks().makeRootController) {
        Controller* root = make(*this, kRootTitle);
        if (root) {
            root->_view = this;
            root->_parent = nullptr;
            // The root becomes current before its show runs; setController also resets _builder,
            // which would be too late once elements are being added.
            setController(root);
            root->show();
        }
    }
}

ui::Color View::paletteColor(int index) {
    // The cast turns a negative index into a very large number, so the one comparison catches both
    // ends: -1 and 14 both give entry 0, white.
    return palette[std::size_t(index) < palette.size() ? std::size_t(index) : 0];
}

// An index out of range, or a call before init, yields a shared empty font; being static, it keeps
// the returned reference valid.
const ui::Font& View::font(int index) const {
    static const ui::Font none;
    return std::size_t(index) < _fonts.size() ? _fonts[std::size_t(index)] : none;
}

void View::setController(Controller* controller) {
    _controller = controller;
    _builder = nullptr;
}

void View::paint() {
    paintBand(0);
}

void View::redraw(int n) {
    // Zero must stop here, because paintBand takes 0 rows as the whole window.
    if (n == 0) return;
    paintBand(n < 0 ? 0 : n);
}

// The whole canvas is drawn again whatever `rows` says; the value only goes to present.
void View::paintBand(int rows) {
    // A minimised window has no client area: the last scale stays.
    if (_window) {
        const ui::Size client = _window->clientSize();
        if (client.width > 0 && client.height > 0) {
            // The scale is logical pixels per client pixel: a client area 640 wide gives 1280 /
            // 640 = 2.0.
            _scaleX = client.width != _logicalWidth ? double(_logicalWidth) / client.width : 1.0;
            _scaleY =
                client.height != _logicalHeight ? double(_logicalHeight) / client.height : 1.0;
        }
    }
    // A height set by setHeight takes effect here: the size no longer matches and a new canvas is
    // made.
    if (!_backBuffer || _backBuffer->width() != _logicalWidth ||
        _backBuffer->height() != _logicalHeight)
        _backBuffer = std::make_unique<ui::Canvas>(_logicalWidth, _logicalHeight);
    ui::Canvas& canvas = *_backBuffer;
    canvas.clear(paletteColor(0));
    canvas.clearOverflows();
    static const ui::Image noBitmap;
    if (_controller) _controller->draw(canvas, _uiBitmap ? *_uiBitmap : noBitmap, elementCount());
    if (_window) _window->present(canvas.image(), rows);
    // The request serves one frame. It is handled after the drawing, so the ring gets the finished
    // picture, at logical size rather than window size.
    if (_snapshotRequest) {
        _snapshotRequest = false;
        _snapshots.add(canvas.image());
    }
}

void View::setAboutText(std::wstring_view version, std::wstring_view date, bool connected) {
    std::wstring boardName;
    // Without a connection or a machine the board name stays empty, and so does the revision
    // below.
    if (connected && _machine) {
        boardName = _machine->getApiName();
        mainConfig().item(setting::boardInfo).setStr(boardName);
        // The board gets the current settings again after a (re)connection.
        _machine->applySettings();
        _machine->updateBooster();
    }
    std::wstring software = L"Программное обеспечение\nИнтерфейс: v";
    software += version;
    software += L" от ";
    software += date;
    std::wstring revision;
    // The revision is what follows the first blank of the board name: "ABC 12" gives "R12". A name
    // without a blank adds neither product line nor revision.
    const auto blank = boardName.find(L' ');
    if (connected && blank != std::wstring::npos) {
        software += kSoftwareProduct;
        revision = L"R" + boardName.substr(blank + 1);
    }
    std::wstring notice;
    if (!_logo) {
        notice = kNotice;
        // Skips the first six characters, so a date written dd.mm.yyyy leaves the year; a text of
        // six characters or less adds nothing.
        if (date.size() > 6) notice += date.substr(6);
    }
    _aboutText = software + notice;
    // The two texts differ only in the revision, which the ordinary one leaves out.
    _aboutTextService = software + revision + notice;
    redraw(-1);
}

void View::setHeight(int height) {
    // A canvas without rows cannot be drawn, and paintBand divides by the client height against
    // this value, so anything below 1 leaves the old height in force.
    if (height < 1) return;
    _logicalHeight = height;
    if (_window) {
        _window->setTopMost(true);
        _window->resize(_logicalWidth, height);
    }
}

int View::dumpSnapshots(const std::wstring& folder) {
    return _snapshots.dump(platform::pathFromWide(folder));
}
