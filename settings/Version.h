#pragma once
// The program's version and release date, shown in the About text, written
// into every log header and into the runtime version setting.
inline constexpr const char* kProgramVersion = "4.367";
inline constexpr const char* kProgramDate = "17.12.2020";
inline constexpr const wchar_t* kProgramVersionW = L"4.367";
inline constexpr const wchar_t* kProgramDateW = L"17.12.2020";
// The program file's name; the settings files are db/<stem>.cfg and .cfg_.
inline constexpr const char* kProgramStem = "tvk";
