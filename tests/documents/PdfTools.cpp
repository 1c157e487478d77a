/*
 * Runs poppler's command-line tools on saved PDFs and turns their output into strings, word boxes
 * and pixels that tests can compare. Text, font, info, word and render helpers go through runTool,
 * which collects standard output; rendering instead leaves a PNG beside the PDF and loads that.
 * Solid-colour image writers supply known input for drawing tests. The temporary folder object
 * holds input and output together and, when its test has failed, copies the results out before
 * deleting the folder, so it must outlive the use of its paths.
 */
#include "PdfTools.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <jpeglib.h>

extern char** environ;

namespace doctest {

// Needs at least the program name in argv. When the pipe or the spawn fails, the result keeps
// status -1 and empty output, so callers that read only the output see an empty string.
ToolRun runTool(const std::vector<std::string>& argv) {
    ToolRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The pointers borrow argv's strings, which outlive the call, and the list ends in a null
    // pointer because exec-style calls find its end that way.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end before reading: while it stays open, read
    // never reports end of file and the loop below would hang.
    close(pipeFds[1]);
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // Output is drained before waiting. A tool that writes more than the pipe holds would
        // otherwise block while the parent waits for it to exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        // A tool ended by a signal has no exit code and gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipeFds[0]);
    return run;
}

std::string pdfText(const platform::Path& pdf) {
    return runTool({"pdftotext", "-q", "-layout", pdf.string(), "-"}).out;
}

std::string pdfFonts(const platform::Path& pdf) {
    return runTool({"pdffonts", pdf.string()}).out;
}

// The field name goes into a regular expression unescaped. The value runs from the first non-space
// after the colon to the line's end; a field that isn't found gives an empty string.
std::string pdfInfo(const platform::Path& pdf, const std::string& field) {
    std::string out = runTool({"pdfinfo", pdf.string()}).out;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(field + ":\\s*([^\\n]*)"))) return m[1];
    return {};
}

std::vector<Word> pdfWords(const platform::Path& pdf, int page) {
    std::vector<std::string> argv = {"pdftotext", "-q", "-bbox"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf.string(), "-"});
    std::string out = runTool(argv).out;
    std::vector<Word> words;
    std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        std::string text = m[5];
        // The tool writes XML: its five entities stand for the characters.
        for (const auto& [entity, c] : {std::pair<const char*, const char*>{"&apos;", "'"},
                                        {"&quot;", "\""},
                                        {"&lt;", "<"},
                                        {"&gt;", ">"},
                                        {"&amp;", "&"}})
            for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
                text.replace(at, std::strlen(entity), c);
        words.push_back({text, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return words;
}

Word findWord(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
        if (w.text == text) return w;
    // This failure doesn't stop the test, so a word with an all-zero box is returned and the
    // caller's later checks still run.
    ADD_FAILURE() << "no word \"" << text << "\" on the page";
    return {text, 0, 0, 0, 0};
}

bool hasWordsInOrder(const std::vector<Word>& words, const std::string& text) {
    std::vector<std::string> wanted;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        wanted.push_back(w);
    if (wanted.empty()) return true;
    // Each occurrence of the first word is tried as a start. Other words may stand between the
    // matches: "a b" is found in "a x b". The 40-point limit is measured from the starting word,
    // not from the previous match. Empty text always matches.
    for (std::size_t first = 0; first < words.size(); ++first) {
        if (words[first].text != wanted[0]) continue;
        std::size_t k = 1;
        for (std::size_t i = first + 1; i < words.size() && k < wanted.size(); ++i)
            if (words[i].text == wanted[k] && std::abs(words[i].yMin - words[first].yMin) < 40) ++k;
        if (k == wanted.size()) return true;
    }
    return false;
}

documents::Surface renderPage(const platform::Path& pdf, int page) {
    platform::Path png = pdf;
    png.replace_extension();
    // For page 1 of out.pdf the prefix is "out-page1"; with -singlefile the tool adds only ".png"
    // and no page number, so the name loaded below is known in advance.
    std::string prefix = png.string() + "-page" + std::to_string(page);
    runTool({"pdftoppm", "-q", "-r", "72", "-png", "-f", std::to_string(page), "-l",
             std::to_string(page), "-singlefile", pdf.string(), prefix});
    return documents::loadPng(prefix + ".png");
}

std::uint32_t pixel(cairo_surface_t* image, int x, int y) {
    if (!image || x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) ||
        y >= cairo_image_surface_get_height(image))
        return 0xFFFFFF;
    cairo_surface_flush(image);
    // The stride counts bytes, so the row is found through a byte pointer before it is read as
    // 32-bit pixels. The mask drops the top byte, which is not colour.
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

void writePng(const platform::Path& file, int width, int height, std::uint32_t colour) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         (colour & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(image, file.c_str());
    cairo_surface_destroy(image);
}

void writeJpeg(const platform::Path& file, int width, int height, std::uint32_t colour) {
    FILE* out = std::fopen(file.c_str(), "wb");
    // On failure this returns from the helper only; the calling test carries on.
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&info);
    // TRUE keeps the quantization tables within baseline limits; the image size test searches the
    // file for the baseline frame marker FF C0.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One row serves the whole image, since every line is the same colour.
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[3 * x] = (colour >> 16) & 0xFF;
        row[3 * x + 1] = (colour >> 8) & 0xFF;
        row[3 * x + 2] = colour & 0xFF;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvk-doc.XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data())) _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A failed test leaves its documents and rendered pages to look at.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // There is no current test when the object is destroyed outside one, and then nothing is kept.
    if (!_path.empty() && test && ::testing::Test::HasFailure()) {
        platform::Path keep = std::filesystem::current_path() / "failed-documents" /
                              (std::string(test->test_suite_name()) + "." + test->name());
        std::filesystem::create_directories(keep, ignored);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(_path, ignored)) {
            platform::Path ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".pdf" || ext == ".png" || ext == ".out"))
                std::filesystem::copy_file(entry.path(), keep / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing,
                                           ignored);
        }
    }
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
}

}  // namespace doctest
