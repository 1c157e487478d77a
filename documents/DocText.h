#pragma once
// Text handling shared by the page documents.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// Longest text handed to a document's text drawing, in UTF-8 bytes.
inline constexpr std::size_t kTextBytes = 511;

// A text that does not fit its box is set smaller, down to this part of its
// size; one that does not fit even then is written whole at that size.
inline constexpr float kMinFit = 0.3f;

// The text in UTF-8, cut to kTextBytes on a character boundary.
std::string docTextUtf8(std::wstring_view text);

// The "|"-separated segments of a text (one segment when there is no "|").
std::vector<std::string> splitSegments(std::string_view text);

// The paragraphs of a text (split at line ends; a CR before LF is dropped).
std::vector<std::string> splitParagraphs(std::string_view text);

// The words of a paragraph (split at spaces and tabs, empty words dropped).
std::vector<std::string> splitWords(std::string_view paragraph);

// Length in bytes of the UTF-8 character that starts at bytes[at] (1 for a
// byte that does not start a valid sequence).
std::size_t utf8CharLength(std::string_view bytes, std::size_t at);

// Breaks a paragraph into lines no wider than `boxWidth` (measured by
// `width`), words separated by one space. A word wider than the box is broken
// between characters, at least one character a line, so nothing is lost.
std::vector<std::string> wrapParagraph(std::string_view paragraph, float boxWidth,
                                       const std::function<float(std::string_view)>& width);

// A text laid out for its box: the size it is set at and its lines.
struct FittedText {
    float size = 0.0f;
    std::vector<std::string> lines;
};

// Lays a text out in a box w x h: broken at words into lines of at most the
// box's width, one line every `lineFactor` x size, the lines taking
// (lines x lineFactor + extraFactor) x size in height. At `size` when that fits
// (a single line always fits in height); else at the largest smaller size at
// which every word fits the width and every line the height, but not below
// kMinFit x size. Nothing is ever dropped: a word wider than the box at the
// smallest size is broken between characters, and lines beyond the box's
// height are kept. `unitWidth` measures a text at size 1.
FittedText fitText(std::string_view text, float size, float boxWidth, float boxHeight,
                   float lineFactor, float extraFactor,
                   const std::function<float(std::string_view)>& unitWidth);

}  // namespace documents
