// The list screen: layout, frame, tick and the directory scan.
#include "ui/ListController.h"

#include <sys/stat.h>

#include <ctime>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

namespace TF = ui::TextFlags;
using ui::Rect;

// Fills, lays out and paints a paged list whose rows can come from a directory. scanFiles appends
// to _rows without clearing them or touching the selection, so a caller wanting a fresh list
// empties it first and shows the list afterwards. showList turns the visible slice into elements,
// and their ids return through handleCommand to the template's navigation, which moves the
// selection and calls show again. The tick takes a separate path that ends in a repaint.
constexpr int kRowsPerPage = 8;
constexpr int kLongestCaption = 127;

// A file that cannot be read by stat, for instance one deleted since the scan, yields an empty
// text and its row stays in the list.
std::wstring modifiedText(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return L"";
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%02d.%02d.%04d %02d:%02d", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min);
    return text;
}

}  // namespace

bool matchesWildcard(std::wstring_view name, std::wstring_view mask) {
    // Greedy match with one backtrack point per "*".
    std::size_t n = 0, m = 0, star = std::wstring_view::npos, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == L'?' || platform::foldCase(mask[m]) == platform::foldCase(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == L'*') {
            // The star first stands for an empty run; its place and the current name position are
            // kept for a retry. A later star replaces them.
            star = m++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            // On a mismatch the last star swallows one more character and matching resumes behind
            // it. This is how "*.dat" gets past the first ".dat" in "x.dat.dat".
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "db*" accepts "db".
    while (m < mask.size() && mask[m] == L'*')
        ++m;
    return m == mask.size();
}

// No separators are added: the folder has to bring its slash and the extension its dot, as in
// "db/" + "a" + ".dat".
bool deleteFile(std::wstring_view folder, std::wstring_view name, std::wstring_view extension) {
    std::wstring path(folder);
    path += name;
    path += extension;
    return platform::removeFile(platform::pathFromWide(path));
}

void ListController::showList() {
    // Own elements go first, otherwise repeated calls would pile up copies.
    _view->removeElements(*this);
    _view->addCommandElement(_view->logicalWidth() - 250, 944, 200, 60, kExit, L"Выход", 0, 0,
                             nullptr, true);
    addPager(rowCount(), kRowsPerPage, selectedRow(), kPagerUp, false);
    for (int i = 0; i < kRowsPerPage && _firstRow + i < rowCount(); ++i) {
        const TListItem& row = _rows[std::size_t(_firstRow + i)];
        // Ids count from the top of the page, as _selected does, not from the start of the list:
        // with _firstRow 5, i = 2 shows _rows[7] under kFirstRow + 2.
        _view->addCommandElement(
            40, 266 + 80 * i, 1100, 60, kFirstRow + i, row.text, 0,
            row.flags | ElementFlags::ListRow | (i == _selected ? ElementFlags::Latched : 0u),
            row.text2.c_str(), true);
    }
}

void ListController::handleCommand(int id) {
    if (id != kTick) {
        // The qualified call bypasses virtual dispatch. A plain onCommand would reach
        // ListController's override, which calls this method again without end.
        TListController::onCommand(id);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    if (_view->_clockSecond != local.tm_sec) _view->_clockSecond = local.tm_sec;
    if (MachineBase* machine = _view->machine()) machine->checkBrakeTimeout();
    _view->redraw(-1);
}

void ListController::drawList(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) {
    // The frame fills whole bands, so it must come before the texts and elements that lie on them.
    drawFrame(canvas, Rect{0, 0, _view->logicalWidth(), _view->logicalHeight()}, _title);
    drawHeader(canvas);
    _view->drawElements(canvas, uiBitmap, 0, elementCount, 0);
    drawOperator(canvas, false, false);
}

void ListController::drawFrame(ui::Canvas& canvas, const Rect& rect, std::wstring_view title) {
    const int right = rect.right();
    canvas.fillRect(Rect::fromEdges(22, 46, right - 22, 133), View::paletteColor(2));
    canvas.fillRect(Rect::fromEdges(22, 133, right - 22, 253), View::paletteColor(4));
    canvas.fillRect(Rect::fromEdges(22, 253, right - 22, 922), View::paletteColor(3));
    // Behind the paging column.
    canvas.fillRect(Rect::fromEdges(right - 122, 253, right - 22, 922), View::paletteColor(2));
    canvas.drawText(title, _view->font(12), View::paletteColor(1),
                    Rect{rect.x, rect.y + 8, rect.width, 40},
                    TF::Center | TF::Top | TF::SingleLine);
}

void ListController::drawSubtitle(ui::Canvas& canvas, std::wstring_view text,
                                  std::wstring_view rightText) {
    const Rect box = Rect::fromEdges(70, 156, 1220, 222);
    canvas.drawText(text, _view->font(12), View::paletteColor(1), box, TF::Left | TF::Top);
    canvas.drawText(rightText, _view->font(3), View::paletteColor(1), box,
                    TF::Right | TF::Bottom | TF::SingleLine);
}

void ListController::scanFiles(std::wstring_view pattern, int cut, std::wstring_view filter,
                               const wchar_t* rightText, bool skipDot) {
    const auto slash = pattern.rfind(L'/');
    const std::wstring_view folderText =
        slash == std::wstring_view::npos ? std::wstring_view(L".") : pattern.substr(0, slash);
    const std::wstring_view mask =
        slash == std::wstring_view::npos ? pattern : pattern.substr(slash + 1);
    const platform::Path folder =
        platform::pathFromWide(folderText.empty() ? std::wstring_view(L"/") : folderText);

    struct Entry {
        std::wstring name;
        platform::Path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // Errors go to ec instead of being thrown: an unreadable folder gives no rows, and a failure
    // midway keeps the entries found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::wstring name = platform::wideFromPath(it->path().filename());
        if (skipDot && !name.empty() && name[0] == L'.') continue;
        if (!matchesWildcard(name, mask)) continue;
        entries.push_back({std::move(name), it->path()});
    }
    // The listing's own order is arbitrary: rows come in alphabetical order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return platform::collateLess(a.name, b.name); });

    const std::size_t tail = cut > 0 ? std::size_t(cut) : 0;
    for (Entry& entry : entries) {
        // Skipping short names also keeps the unsigned subtraction below from wrapping. With cut
        // 12, "part20240131.dat" becomes "part".
        if (entry.name.size() <= tail) continue;
        TListItem row;
        row.text =
            entry.name.substr(0, std::min<std::size_t>(entry.name.size() - tail, kLongestCaption));
        // The on-screen keyboard types capitals: the filter matches any case.
        if (!platform::containsNoCase(row.text, filter)) continue;
        row.text2 = rightText ? std::wstring(rightText) : modifiedText(entry.path);
        // Moved last, because the caption is taken from the name above.
        row.fileName = std::move(entry.name);
        row.cut = tail;
        _rows.push_back(std::move(row));
    }
}
