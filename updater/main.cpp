// NorvaneUpdate, the program that installs a downloaded client.
#include "updater/updater_main.h"

int main(int argc, char **argv) {
    return updaterMain(argc, argv);
}
