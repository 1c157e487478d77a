#pragma once
// The process-wide settings stores and their start-up.
//
// `mainConfig()` holds the machine settings of the schema (settings/Schema.h),
// read from "db/<stem>.cfg"; `volatileConfig()` holds the balanced-items
// counter and the list filter, read from "db/<stem>.cfg_", which is rewritten
// often. Both are made on first use, so no static initialiser depends on
// another.
//
// Items of `mainConfig()` are never deleted while the program runs, whatever
// file is read: a reset to a profile and a reload of a settings copy reset
// and reread the values of the existing items in place; the items a load adds
// for undeclared keys go into slots that never move, and after a reset they
// are kept aside (and reused by the next load) instead of being freed. So
// the machine's worker thread, which looks items up by id at any time, never
// meets a moved or freed item.
//
// Loading reads the main settings file and never writes it, except to replace
// plain passwords of an older file by their hashes; a main file that is there
// but was not read (no read access, too large) is never written over by the
// start-up.
#include <string>
#include <string_view>

#include "settings/Config.h"
#include "settings/Schema.h"

Config& mainConfig();
Config& volatileConfig();

// The program file whose name gives the settings stem; "tvk" until the entry
// point sets the real one.
void setProgramFile(std::string path);
const std::string& programFile();

// The stem of the settings files for a program file: its name without the
// folder and without its last extension (the whole name when it has none).
// Empty when the name is empty or has 31 characters or more.
std::string settingsStem(std::string_view programPath);

// "db/<stem>.cfg" and "db/<stem>.cfg_" relative to the working folder, empty
// when the program file gives no stem.
std::wstring mainSettingsFile();
std::wstring volatileSettingsFile();

// Builds the standard schema into mainConfig(), reads the main settings file,
// moves the counter and the filter into volatileConfig() and reads the
// volatile file over them, rewrites the volatile file and migrates values of
// older program versions (only when a main file was read: a first start keeps
// the standard defaults). Without a stem no file is read or written.
void loadSettings();

// Brings values written by older program versions into the current form
// (in memory only).
void migrateSettings();

// The start-up of the settings: loadSettings, then an instrument
// serial for a machine that has none (the main settings file rewritten then,
// unless it is there and was not read), then the program version in its
// runtime item.
void startSettings();

// When `devSerial` is shorter than two characters: "R" and a random decimal
// number, and the main settings file rewritten (not when the last load found
// it there but could not read it). Returns true when it made a serial.
bool ensureDeviceSerial();

// The settings reset of the service menu: the defaults of the profile with
// that reset code (false and nothing changed for any other code), the main
// settings file rewritten, and the program version, board information,
// operator name and service mode kept.
bool resetSettingsToProfile(int code);

// The reload after a settings copy was put in place of the main settings
// file: loadSettings, keeping the same four runtime values.
void reloadSettings();

// True when the text typed at the operator password prompt, read as a decimal
// integer (leading blanks and a sign accepted, reading stops at the first
// character that is not a digit), is the service access code.
bool checkServiceAccessCode(std::wstring_view entry);
// Sets a new service access code (0 to 999), stored as a salted hash; false
// and nothing changed for a number outside that range. The caller saves.
bool setServiceAccessCode(int code);
