#pragma once
// Whether a file is a program that this machine can run: an ELF image of the
// running program's class, byte order and processor, of an executable type
// (a fixed-address program, or a position-independent one with a program
// interpreter; no shared library, object file or core dump).
#include "platform/Files.h"

enum class ProgramCheck {
    Program,         // runs here
    NotAProgram,     // no ELF image at all (a script, a Windows image, data)
    ForeignMachine,  // an ELF image for another processor, class or byte order
    NotExecutable,   // an ELF image that is not a program (library, object)
};

ProgramCheck checkProgramImage(const platform::Path& file);
