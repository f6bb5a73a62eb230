// The program's entry under the stand-in PC. The machine's start-up code
// (pc/host/startup.cpp) is the real main: it takes the machine options off the
// command line, builds the machine and calls dos_main, by name, with the rest;
// its result is the exit code. The program defines these three.
#pragma once

int dos_main(int argc, char* argv[]);
// The program's name and version (for --version), and its part of the usage
// text (for --help and a command line that the start-up code refuses): how it
// is called, its own arguments and options, its exit codes. The machine
// options' part follows it.
const char* dos_version();
const char* dos_usage();
