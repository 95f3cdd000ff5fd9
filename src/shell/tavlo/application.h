#pragma once

// The program: start-up, the window and the message loop. Returns the exit code.
int RunTavlo(int argc, char** argv);
