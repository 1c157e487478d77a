/*
 * Breaks text into paragraphs, words and lines, and finds the size at which it fits a box. The
 * work is done on UTF-8 bytes, and widths come from a function the caller passes in, so nothing
 * here depends on a font or an output. fitText drives the rest: it lays the whole text out through
 * wrapParagraph at one size after another and keeps the largest layout found to fit. No state is
 * kept between calls.
 */
#include "documents/DocText.h"

#include <algorithm>

#include "platform/Text.h"

namespace documents {

std::string docTextUtf8(std::wstring_view text) {
    std::string bytes = platform::toUtf8(text);
    bytes.resize(platform::utf8CutLength(bytes, kTextBytes));
    return bytes;
}

namespace {

// With keepEmpty, n separators give n + 1 parts: "a||b" gives "a", "" and "b", and an empty text
// gives one empty part. Without it, an empty text gives none.
std::vector<std::string> split(std::string_view text, std::string_view separators, bool keepEmpty) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find_first_of(separators, start);
        std::string_view part = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (keepEmpty || !part.empty()) parts.emplace_back(part);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

std::vector<std::string> splitSegments(std::string_view text) {
    return split(text, "|", true);
}

std::vector<std::string> splitParagraphs(std::string_view text) {
    std::vector<std::string> paragraphs = split(text, "\n", true);
    for (std::string& p : paragraphs)
        if (!p.empty() && p.back() == '\r') p.pop_back();
    return paragraphs;
}

std::vector<std::string> splitWords(std::string_view paragraph) {
    return split(paragraph, " \t", false);
}

std::size_t utf8CharLength(std::string_view bytes, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. The caller must
    // pass an index inside the text.
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A character cut off at the end, or one with a wrong following byte, counts as a single byte,
    // so a caller stepping by this length moves on and stays within the text.
    if (at + n > bytes.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(bytes[at + k]) & 0xC0) != 0x80) return 1;
    return n;
}

std::vector<std::string> wrapParagraph(std::string_view paragraph, float boxWidth,
                                       const std::function<float(std::string_view)>& width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : splitWords(paragraph)) {
        if (!line.empty()) {
            std::string joined = line + " " + word;
            if (width(joined) <= boxWidth) {
                line = std::move(joined);
                continue;
            }
            lines.push_back(std::move(line));
            // The string was moved from; clearing it gives it a known state again.
            line.clear();
        }
        if (width(word) <= boxWidth) {
            line = word;
            continue;
        }
        // Too wide on its own: as many characters a line as fit.
        std::size_t at = 0;
        while (at < word.size()) {
            // The first character is taken unmeasured, so the loop advances even in a box narrower
            // than one character.
            std::size_t end = at + utf8CharLength(word, at);
            while (end < word.size()) {
                std::size_t next = end + utf8CharLength(word, end);
                if (width(std::string_view(word).substr(at, next - at)) > boxWidth) break;
                end = next;
            }
            std::string piece = word.substr(at, end - at);
            at = end;
            // The last piece stays open for the next words. With four characters to a line,
            // "abcdefghij k" becomes "abcd", "efgh" and "ij k".
            if (at < word.size())
                lines.push_back(std::move(piece));
            else
                line = std::move(piece);
        }
    }
    // An empty paragraph still gives one empty line, which keeps blank lines in the layout.
    if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
    return lines;
}

FittedText fitText(std::string_view text, float size, float boxWidth, float boxHeight,
                   float lineFactor, float extraFactor,
                   const std::function<float(std::string_view)>& unitWidth) {
    const std::vector<std::string> paragraphs = splitParagraphs(text);
    // Widths are taken to grow in proportion to the size, so the widest word is measured once at
    // size 1 and multiplied later.
    float widest = 0.0f;
    for (const std::string& p : paragraphs)
        for (const std::string& word : splitWords(p))
            widest = std::max(widest, unitWidth(word));
    auto layout = [&](float at) {
        FittedText fitted{at, {}};
        auto width = [&](std::string_view s) { return unitWidth(s) * at; };
        for (const std::string& p : paragraphs)
            for (std::string& line : wrapParagraph(p, boxWidth, width))
                fitted.lines.push_back(std::move(line));
        return fitted;
    };
    auto fits = [&](const FittedText& fitted) {
        // The word width needs its own test: wrapParagraph breaks a word that is too wide, so its
        // lines would fit even when the size is too large. In height, three lines at size 10 with
        // factors 1.2 and 0.2 take (3.6 + 0.2) x 10 = 38; the 1.001 leaves room for rounding.
        return widest * fitted.size <= boxWidth &&
               (fitted.lines.size() <= 1 ||
                (float(fitted.lines.size()) * lineFactor + extraFactor) * fitted.size <=
                    boxHeight * 1.001f);
    };
    FittedText best = layout(size);
    if (fits(best) || size <= 0.0f) return best;
    // The largest size that fits, to a hundredth of a point.
    float low = size * kMinFit;
    FittedText smallest = layout(low);
    // If even the smallest size does not fit, there is nothing to search for.
    if (!fits(smallest)) return smallest;
    float high = size;
    best = std::move(smallest);
    // low always fits, high does not, and best is the layout at low. From size 10 the range 3 to
    // 10 is halved ten times before it is below 0.01.
    while (high - low > 0.01f) {
        const float middle = (low + high) / 2.0f;
        FittedText tried = layout(middle);
        if (fits(tried)) {
            low = middle;
            best = std::move(tried);
        } else {
            high = middle;
        }
    }
    return best;
}

}  // namespace documents
