// Writes the names of the shell's page commands, one a line, from the same
// table the running shell answers from. The web's typed list of the
// commands it calls is checked against this file, so a command renamed or
// dropped here fails the web's tests instead of a user's click.
#include <fstream>
#include <iostream>

#include "app/run.h"
#include "fake/fakePlatform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: command_names <output file>\n";
        return 2;
    }
    // The table does not depend on the backend: the fake one lends its ports.
    quorin::FakePlatform ports;
    auto table = quorin::make_shell_builder(ports).command_table();
    if (!table) {
        std::cerr << "command_names: " << table.error() << '\n';
        return 1;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    for (const auto& [name, command] : table.value().commands()) out << name << '\n';
    out.close();
    if (!out) {
        std::cerr << "command_names: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
