// main() of the shell's test programs: the shell's hooks are installed as the program
// installs them, then every test runs.
#include <gtest/gtest.h>

#include "shell/Shell.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vell::shell::Install();
    return RUN_ALL_TESTS();
}
