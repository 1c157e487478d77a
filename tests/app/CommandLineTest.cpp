/*
 * Checks how the argument string selects the launch options and how argv becomes that string. The
 * match is exact: another letter case, a stray blank or a second switch gives the ordinary window,
 * the 1000 ms delay and a visible cursor. Joining must therefore keep a blank inside an argument,
 * or "-f " would turn into the valid "-f".
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, TheWholeArgumentStringIsOneSwitch) {
    struct Case {
        const char* line;
        app::WindowKind window;
        int delayMs;
        bool hideCursor;
    };
    using K = app::WindowKind;
    const Case cases[] = {
        {"-k", K::Kiosk, 1000, true},      {"-d", K::Frameless, 1, false},
        {"-f", K::Maximised, 1000, false}, {"", K::Ordinary, 1000, false},
        {"-F", K::Ordinary, 1000, false},  {"-f ", K::Ordinary, 1000, false},
        {" -k", K::Ordinary, 1000, false}, {"-k -d", K::Ordinary, 1000, false},
    };
    for (const Case& c : cases) {
        const app::LaunchOptions o = app::launchOptions(c.line);
        EXPECT_EQ(o.window, c.window) << '"' << c.line << '"';
        EXPECT_EQ(o.connectDelayMs, c.delayMs) << '"' << c.line << '"';
        EXPECT_EQ(o.hideCursor, c.hideCursor) << '"' << c.line << '"';
    }
}

// The count leaves out argv's closing null, so a count of 1 is the program path alone and gives an
// empty string.
TEST(CommandLineTest, ArgumentsAreJoinedWithoutTheProgramPath) {
    char program[] = "/opt/tvk/tvk", f[] = "-f", blank[] = "-f ", d[] = "-d";
    char* one[] = {program, f, nullptr};
    EXPECT_EQ(app::commandLineOf(2, one), "-f");
    char* trailing[] = {program, blank, nullptr};
    EXPECT_EQ(app::commandLineOf(2, trailing), "-f ");
    char* two[] = {program, f, d, nullptr};
    EXPECT_EQ(app::commandLineOf(3, two), "-f -d");
    char* none[] = {program, nullptr};
    EXPECT_EQ(app::commandLineOf(1, none), "");
}

}  // namespace
