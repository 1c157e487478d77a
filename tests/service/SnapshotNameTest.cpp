/*
 * Checks how typed text and numeric codes turn into the name of a snapshot folder. Typed text
 * becomes one path component of bounded length, a code selects that text or a number, and the
 * local time is appended last. Each step is tested on its own with tables of input and expected
 * output, and a scoped trace tells which row failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"
#include "service/SafeName.h"
#include "service/Snapshot.h"

namespace {

TEST(SafeNameTest, TypedNamesBecomeOnePlainComponent) {
    struct Case {
        std::wstring typed;
        std::wstring expected;
    };
    const std::wstring fallback = L"default";
    // Separators and reserved characters become underscores one for one, then leading dots and
    // trailing dots and blanks go: "../../etc" turns into ".._.._etc" and then "_.._etc". When
    // nothing is left, the fallback is used.
    const Case cases[] = {
        {L"Ротор №5 (вал)", L"Ротор №5 (вал)"},
        {L"a/b", L"a_b"},
        {L"../../etc", L"_.._etc"},
        {L"..\\x", L"_x"},
        {L".hidden", L"hidden"},
        {L"a:b*c?d\"e<f>g|h", L"a_b_c_d_e_f_g_h"},
        {L"tab\there\x7F", L"tab_here_"},
        {L"line\nbreak", L"line_break"},
        {L"name. . ", L"name"},
        {L" lead", L" lead"},
        {L"", fallback},
        {L".", fallback},
        {L"..", fallback},
        {L"   ", fallback},
        {L". . .", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.typed));
        EXPECT_EQ(safeFileName(c.typed, fallback), c.expected);
    }
}

TEST(SafeNameTest, LongNamesAreCutAtCharacterBoundariesLeavingRoomForTheSuffix) {
    struct Case {
        std::wstring typed;
        std::size_t reserved;
        std::wstring expected;
    };
    // The limit is 255 bytes of UTF-8 less the reserved ones, so 15 reserved bytes leave 240.
    // Reserving 300 leaves no room at all, which gives the fallback.
    const Case cases[] = {
        // Two bytes a letter: 120 letters fill the 240 bytes left.
        {std::wstring(200, L'Я'), 15, std::wstring(120, L'Я')},
        // A letter that would cross the limit goes whole.
        {std::wstring(239, L'a') + L"ЯЯ", 15, std::wstring(239, L'a')},
        // A cut that ends in a blank loses the blank too.
        {std::wstring(239, L'a') + L" b", 15, std::wstring(239, L'a')},
        {std::wstring(300, L'a'), 0, std::wstring(255, L'a')},
        {std::wstring(10, L'a'), 300, L"default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        const std::wstring name = safeFileName(c.typed, L"default", c.reserved);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(SnapshotNameTest, CodesGiveTheNames) {
    struct Case {
        int code;
        std::wstring typed;
        std::wstring expected;
    };
    // Code 1 takes the typed text; a higher code ignores it and gives the code less 2, so 10001
    // becomes "9999". Zero and below give no name.
    const Case cases[] = {
        {1, L"Вибрация при пуске", L"Вибрация при пуске"},
        {1, L"", L"БEЗ ИМЕНИ"},
        {1, L"  ", L"БEЗ ИМЕНИ"},
        {1, L"../снимок", L"_снимок"},
        {10001, L"", L"9999"},
        {9904, L"ignored", L"9902"},
        {9903, L"", L"9901"},
        {2, L"", L"0"},
        {0, L"text", L""},
        {-5, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(snapshotName(c.code, c.typed), c.expected);
    }
    // The default name is spelled with a Latin "E", as existing snapshot
    // folders are named.
    EXPECT_EQ(platform::toUtf8(kUnnamedSnapshot),
              "\xD0\x91"
              "E"
              "\xD0\x97 \xD0\x98\xD0\x9C\xD0\x95\xD0\x9D\xD0\x98");
}

TEST(SnapshotNameTest, FolderNameEndsWithTheLocalTimeStamp) {
    // Each field is padded to a fixed width, so the suffix has 15 characters with its underscore.
    EXPECT_EQ(snapshotFolderName(L"9999", {2026, 3, 7, 9, 5, 1}), L"9999_20260307090501");
    EXPECT_EQ(snapshotFolderName(L"БEЗ ИМЕНИ", {2026, 12, 19, 23, 59, 59}),
              L"БEЗ ИМЕНИ_20261219235959");
}

}  // namespace
