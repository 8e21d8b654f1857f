/*
 * The program's entry point: hands the command line to RunFrontEnd unchanged.
 */
#include "host/command_line.h"

int main(int argc, char** argv) { return intro::host::RunFrontEnd(argc, argv); }
