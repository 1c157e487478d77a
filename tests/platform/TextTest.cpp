/*
 * Pins down the text and number helpers: conversion between wide strings, UTF-8 and UTF-16LE,
 * cutting UTF-8 at a byte limit, and formatting and parsing numbers. Damaged or out-of-range input
 * must give a defined result, such as a replacement character, a limit value or 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "platform/Numbers.h"
#include "platform/Text.h"

using namespace platform;

TEST(Utf8, RoundTripsRussianAndAstral) {
    const std::wstring text = L"Балансировка ˉ¹ \U0001F600 z";
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    EXPECT_EQ(toUtf8(L"Ж"), "\xD0\x96");
}

TEST(Utf8, InvalidInputBecomesReplacementChar) {
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // One faulty sequence gives one replacement character however long it is: the four bytes F4 90
    // 80 80 give a single one. Decoding resumes right after it, so the x behind a lone lead byte
    // survives.
    const Case cases[] = {
        {"\xFF", L"\uFFFD"},
        {"a\xD0", L"a\uFFFD"},            // truncated sequence
        {"\xC0\x80", L"\uFFFD"},          // overlong NUL
        {"\xED\xA0\x80", L"\uFFFD"},      // encoded surrogate
        {"\xD0x", L"\uFFFDx"},            // lead byte without continuation
        {"\xF4\x90\x80\x80", L"\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromUtf8(c.bytes), c.expected) << c.bytes;
}

TEST(Utf16Le, RoundTripAndSurrogates) {
    const std::wstring text = L"Ключ = \U0001F600";
    EXPECT_EQ(fromUtf16Le(toUtf16Le(text)), text);
    // The length of 4 is passed because the text contains a zero byte, at which a plain literal
    // would end. U+0416 is stored low byte first, as 16 04.
    EXPECT_EQ(toUtf16Le(L"A\u0416"), std::string("A\0\x16\x04", 4));
    // An unpaired high surrogate and a lone low one.
    EXPECT_EQ(fromUtf16Le(std::string("\x00\xD8"
                                      "A\0",
                                      4)),
              L"\uFFFDA");
    EXPECT_EQ(fromUtf16Le(std::string("\x00\xDC", 2)), L"\uFFFD");
    // An odd last byte is ignored.
    EXPECT_EQ(fromUtf16Le(std::string("A\0B", 3)), L"A");
}

TEST(Utf8Cut, NeverSplitsACharacter) {
    const std::string s = toUtf8(L"аб");  // 4 bytes
    // Each letter takes two bytes. A limit of 3 falls inside the second and backs up to 2, a limit
    // of 1 leaves nothing, and a limit beyond the end gives the full 4.
    EXPECT_EQ(utf8CutLength(s, 3), 2u);
    EXPECT_EQ(utf8CutLength(s, 2), 2u);
    EXPECT_EQ(utf8CutLength(s, 1), 0u);
    EXPECT_EQ(utf8CutLength(s, 10), 4u);
    const std::string astral = toUtf8(L"a\U0001F600");  // 1 + 4 bytes
    EXPECT_EQ(utf8CutLength(astral, 4), 1u);
    // Bytes that are not UTF-8 (a run of continuation bytes) are cut at the
    // limit rather than dropped whole.
    EXPECT_EQ(utf8CutLength(std::string(10, '\x80'), 5), 5u);
    EXPECT_EQ(utf8CutLength("ab" + std::string(10, '\xBF'), 8), 8u);
}

TEST(Numbers, FormatsRealsLikeCLocalePrintf) {
    // The expected text comes from printf itself, with eight significant digits: 1/3 gives
    // 0.33333333 and 123456789 gives 1.2345679e+08.
    for (double v : {0.000305, 1000.0, 1e-9, 0.1, -2.5, 123456789.0, 1.0 / 3.0, 0.0}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.8lg", v);
        EXPECT_EQ(formatReal(v), expected) << v;
    }
    EXPECT_EQ(formatReal(1e-9), "1e-09");
}

TEST(Numbers, ParseIntRules) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and one sign are accepted, then digits up to the first other character, so
    // 12-3 gives 12. No digits give 0, and values too large for an int stop at its limits.
    const Case cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483648},
        {"12-3", 12},
        {"\t7", 7},
        {"-", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInt(std::string_view(c.text)), c.value) << c.text;
}

TEST(Numbers, ParseRealRules) {
    struct Case {
        const char* text;
        double value;
    };
    // A comma ends the number, so 7,5 gives 7. An exponent mark without digits is ignored, the
    // words nan and inf give 0, and an overflow gives the largest double.
    const Case cases[] = {
        {"0.000305", 0.000305},
        {" -1.5e3", -1500.0},
        {"1e-09", 1e-9},
        {"7,5", 7.0},
        {"x", 0.0},
        {"1.5e", 1.5},
        {".5", 0.5},
        {"nan", 0.0},
        {"inf", 0.0},
        {"1e999", 1.7976931348623157e308},
        {"1e-999", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseReal(std::string_view(c.text)), c.value) << c.text;
    // Too small for a double without a negative exponent: 0, not the largest
    // double.
    const std::string tiny = "0." + std::string(340, '0') + "1";
    EXPECT_EQ(parseReal(std::string_view(tiny)), 0.0);
    EXPECT_EQ(parseReal(std::string_view(tiny + "e5")), 0.0);
    EXPECT_EQ(parseReal(std::string_view("-" + tiny)), 0.0);
}

TEST(Numbers, SaturatingInt) {
    // Converting NaN or an out-of-range double to int directly is undefined in C++, so these cases
    // need explicit results. Values in range lose their fraction toward zero: -2.9 gives -2.
    EXPECT_EQ(saturatingInt(std::nan("")), 0);
    EXPECT_EQ(saturatingInt(1e300), 2147483647);
    EXPECT_EQ(saturatingInt(-1e300), -2147483647 - 1);
    EXPECT_EQ(saturatingInt(-2.9), -2);
}
