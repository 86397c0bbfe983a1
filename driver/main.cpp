/*
 * Passes the arguments to run_command_line, whose result becomes the exit status.
 */
#include "driver/command_line.h"

int main(int argc, char* argv[]) { return callview::run_command_line(argc, argv); }
