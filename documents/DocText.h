#pragma once
// Text handling shared by the page documents.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// Longest text handed to a document's text drawing, in UTF-8 bytes.
inline constexpr std::size_t kTextBytes = 511;

// A word too wide for its box makes the whole text smaller, down to this part
// of its size; what is still too wide is broken between characters.
inline constexpr float kMinShrink = 0.5f;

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

// The size a text is set at so that its widest word fits into the box:
// `size` when it fits, else smaller, but not below kMinShrink x size.
float shrinkToFit(float size, float widestWord, float boxWidth);

// Breaks a paragraph into lines no wider than `boxWidth` (measured by
// `width`), words separated by one space. A word wider than the box is broken
// between characters, at least one character a line, so nothing is lost.
std::vector<std::string> wrapParagraph(std::string_view paragraph, float boxWidth,
                                       const std::function<float(std::string_view)>& width);

}  // namespace documents
