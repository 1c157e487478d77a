// The operator and service program of the balancing machine.
#include "app/Program.h"

int main(int argc, char** argv) {
    return app::runProgram(argc, argv);
}
