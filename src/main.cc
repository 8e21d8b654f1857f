/*
 * Passes the command line to RunFrontEnd, whose result becomes the exit status.
 */
#include "platform/frontend.h"

int main(int argc, char** argv) { return intro::platform::RunFrontEnd(argc, argv); }
