// --help and --version, as every command of tools/ answers them: the command's
// help on the standard output, or its name with the package's version, and
// exit status 0, whatever else the command line holds.
//
// Header only: every file of tools/ is a program of its own.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef RAFFLETON_VERSION
#error "the build defines RAFFLETON_VERSION for the tools"
#endif

namespace tools {

// True when the command line asks for --help or --version; what it asks for
// is printed then.
inline bool AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* help) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(help, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Raffleton %s)\n", name, RAFFLETON_VERSION);
            return true;
        }
    }
    return false;
}

} // namespace tools
