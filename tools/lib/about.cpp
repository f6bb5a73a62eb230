// --help and --version of the tools (tools/lib/about.h).
#include "tools/lib/about.h"

#include <cstdio>
#include <cstring>

#ifndef RAFFLETON_VERSION
#error "the build defines RAFFLETON_VERSION for the tools"
#endif

namespace tools {

// Walks the arguments from argv[1] on and answers the first exact match, so "--help --version"
// prints the help alone; true means the text has gone to standard output, false that nothing was
// printed.
bool AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* help) {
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
