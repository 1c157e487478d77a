// The program on a simulated machine: the real operator program with the
// board simulator behind its board transport, on the real clock, and a
// console in the terminal that places masses on the simulated rotor and
// injects faults. The folder "usb" in the working folder stands in for the
// USB drive. Not the product: the machine's own program is "tvk".
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/Program.h"
#include "machine/Machine.h"
#include "platform/MountTable.h"
#include "tools/simulator/SimConsole.h"
#include "tools/simulator/SimRotor.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path work = fs::current_path();
    fs::create_directories(work / "usb" / "tvk", error);
    platform::FolderMountTable mounts({work, work / "usb"});
    platform::ScopedMountTable scopedMounts(mounts);

    SimRotor rotor(platform::steadyClock());
    SimConsole console(rotor);

    std::cout << "Имитатор станка: программа tvk работает с платой-имитатором.\n"
              << "Папка " << (work / "usb").string() << " - флешка.\n"
              << SimConsole::help() << std::flush;
    // The console waits on the terminal for as long as the program runs; it
    // is left to the process's end when the window closes.
    std::thread([&console] {
        for (std::string line; std::cout << "> " << std::flush, std::getline(std::cin, line);)
            std::cout << console.execute(line) << std::flush;
    }).detach();

    app::MainWindow::Parts parts;
    parts.makeMachine = [&rotor](int delayMs, Notifier* notifier) -> std::unique_ptr<MachineBase> {
        Machine::Options options;
        options.connectDelayMs = delayMs;
        options.notifier = notifier;
        options.openPort = [&rotor] { return rotor.openPort(); };
        return std::make_unique<Machine>(options);
    };
    // The exit code of the window, as the program's own; the console thread
    // may still be reading the terminal, so the process ends at once.
    const int code = app::runProgram(argc, argv, std::move(parts));
    std::cout << std::endl;
    std::_Exit(code);
}
