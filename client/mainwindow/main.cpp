// Norvane, the client program.
#include "client/mainwindow/startup.h"

int main(int argc, char **argv) {
    return NorvaneMain(argc, argv);
}
