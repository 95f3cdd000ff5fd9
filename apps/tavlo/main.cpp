/*
 * Entry point of the window program, handing everything to RunTavlo.
 */
#include "tavlo/application.h"

int main(int argc, char** argv) { return RunTavlo(argc, argv); }
