#pragma once
// SimConsole: the terminal beside the simulated machine. A person types what
// they would do at the machine (place a mass where the screen said, take one
// off, pull the USB plug, press the emergency stop) and reads what the rotor
// carries afterwards. One line in, the text to print out (UTF-8).
#include <string>
#include <string_view>

#include "tools/simulator/SimRotor.h"

class SimConsole {
public:
    explicit SimConsole(SimRotor& rotor) : _rotor(rotor) {}

    // Carries out one command line; the answer ends with the rotor's state
    // (for every command but "help"). An empty line prints the state.
    std::string execute(std::string_view line);
    // The masses on the rotor, the unbalance per plane, speed, dial and faults.
    std::string describe();
    static std::string help();

private:
    SimRotor& _rotor;
    unsigned _seed = 1;
};
