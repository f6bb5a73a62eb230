// --help and --version, as every command of tools/ answers them: the command's
// help on the standard output, or its name with the package's version, and
// exit status 0, whatever else the command line holds.
#pragma once

namespace tools {

// True when the command line asks for --help or --version; what it asks for
// is printed then.
bool AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* help);

} // namespace tools
