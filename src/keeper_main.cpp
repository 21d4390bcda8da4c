/*
 * Passes the command line to `run_keeper` and exits with its result.
 */
#include "platform/os/keeper.h"

int main(int argc, char** argv) { return qm::run_keeper(argc, argv); }
