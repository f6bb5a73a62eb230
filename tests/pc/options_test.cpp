// The machine options taken off the command line before the door's own.
#include "pc/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs argument lists through take_machine_options and checks both what it stores in
// MachineOptions and what it leaves in argv for the door. The parse helper builds an argv as main
// would get it and gathers the outcome in a Parsed, where rest holds the arguments left after the
// program name. The other tests cover character set suffixes, the options that are stored and also
// handed on, and refusals with their messages.
struct Parsed {
    bool ok;
    pc::MachineOptions opts;
    std::vector<std::string> rest;
    std::string error;
};

Parsed parse(std::vector<std::string> args) {
    // Put in before the pointers are taken below: argv points into the strings of args, so a later
    // insertion would leave it dangling.
    args.insert(args.begin(), "raffleton");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Counts the program name but not the closing null. The parser lowers it as it takes options
    // out.
    int argc = int(args.size());
    Parsed p;
    p.ok = pc::take_machine_options(argc, argv.data(), p.opts, p.error);
    // After a refusal rest stays empty, so check ok before reading it.
    if (p.ok)
        for (int i = 1; i < argc; ++i) p.rest.push_back(argv[size_t(i)]);
    return p;
}

TEST(MachineOptions, TakenOffBeforeTheDoorsArguments) {
    Parsed p = parse({"--com1=fd:3", "--com2=/dev/ttyS1", "--fossil", "--console=none",
                      "--drive=c:/srv/bbs", "--trace=/tmp/t.log", "RAFFLE.CFG", "LOCAL"});
    ASSERT_TRUE(p.ok) << p.error;
    // com is indexed from 0: COM1 is com[0].
    EXPECT_EQ(*p.opts.com[0], "fd:3");
    EXPECT_EQ(*p.opts.com[1], "/dev/ttyS1");
    EXPECT_FALSE(p.opts.com[2].has_value());
    EXPECT_TRUE(p.opts.fossil);
    EXPECT_EQ(p.opts.console, "none");
    // The drive letter is given as c but stored under the capital.
    EXPECT_EQ(p.opts.drives.at('C'), "/srv/bbs");
    EXPECT_EQ(p.opts.trace, "/tmp/t.log");
    EXPECT_EQ(p.rest, (std::vector<std::string>{"RAFFLE.CFG", "LOCAL"}));
}

TEST(MachineOptions, ALineCarriesTheCallersCharacterSet) {
    const struct {
        const char* value;
        const char* line;
        pc::Charset charset;
    } rows[] = {
        {"fd:3", "fd:3", pc::Charset::Unsaid},
        {"fd:3,utf8", "fd:3", pc::Charset::Utf8},
        {"telnetd:fd:3,auto", "telnetd:fd:3", pc::Charset::Auto},
        {"telnetd:fd:3,cp437", "telnetd:fd:3", pc::Charset::Cp437},
        {"/dev/ttyS0,utf8", "/dev/ttyS0", pc::Charset::Utf8},
        {"stdio,utf8", "stdio", pc::Charset::Utf8},
    };
    for (const auto& r : rows) {
        Parsed p = parse({"--com2=" + std::string(r.value), "RAFFLE.CFG"});
        ASSERT_TRUE(p.ok) << r.value << ": " << p.error;
        std::string line;
        pc::Charset charset;
        // The option keeps its value whole, suffix included; split_charset parts it. For
        // "fd:3,utf8" the line is "fd:3" and the set Utf8, and with no suffix the set is Unsaid.
        ASSERT_TRUE(pc::split_charset(*p.opts.com[1], line, charset));
        EXPECT_EQ(line, r.line);
        EXPECT_EQ(charset, r.charset) << r.value;
    }
}

TEST(MachineOptions, OnlyLeadingOptionsAreMachineOptions) {
    // A door argument that happens to start with -- after the configuration
    // name is the door's, not the machine's.
    Parsed p = parse({"RAFFLE.CFG", "--fossil"});
    // The first argument that is not an option ends the scan, so --fossil here is neither acted on
    // nor removed.
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.opts.fossil);
    EXPECT_EQ(p.rest, (std::vector<std::string>{"RAFFLE.CFG", "--fossil"}));
}

TEST(MachineOptions, TheDoorsOwnOptionsAreHandedOnInFront) {
    Parsed p = parse({"--console=none", "--drop=/bbs/node3", "--com1=fd:3", "RAFFLE.CFG", "5"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opts.drop, "/bbs/node3");
    EXPECT_EQ(*p.opts.com[0], "fd:3");
    // --drop is both stored and passed on, while --console and --com1 are taken out.
    EXPECT_EQ(p.rest, (std::vector<std::string>{"--drop=/bbs/node3", "RAFFLE.CFG", "5"}));
    // An empty path is refused, not read as no drop option.
    EXPECT_FALSE(parse({"--drop=", "RAFFLE.CFG"}).ok);
    // --check too, after --drop, wherever they stood.
    Parsed c = parse({"--check", "--console=none", "--drop=node1", "RAFFLE.CFG"});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.opts.check);
    // --check came first on the command line but is handed on second: the order is fixed, not the
    // caller's.
    EXPECT_EQ(c.rest, (std::vector<std::string>{"--drop=node1", "--check", "RAFFLE.CFG"}));
}

TEST(MachineOptions, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).opts.help);
    EXPECT_TRUE(parse({"--version"}).opts.version);
    EXPECT_FALSE(parse({"--help=me"}).ok);
}

TEST(MachineOptions, AnUnknownOptionIsToldFromABadValue) {
    std::vector<std::string> args = {"raffleton", "--speed=9600", "X.CFG"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = 3;
    pc::MachineOptions o;
    std::string error;
    bool unknown = false;
    EXPECT_FALSE(pc::take_machine_options(argc, argv.data(), o, error, &unknown));
    EXPECT_TRUE(unknown);
    args[1] = "--com1=tty";
    // Assigning to the string may move its buffer, so the pointer is taken again.
    argv[1] = args[1].data();
    argc = 3;
    EXPECT_FALSE(pc::take_machine_options(argc, argv.data(), o, error, &unknown));
    // The flag is still true from the call before, so this also shows that the parser clears it.
    EXPECT_FALSE(unknown);
}

TEST(MachineOptions, BadOptionsAreRefused) {
    // Some of these are near misses of valid values: "telnetd:fd:3,auto" is accepted above, but
    // auto on a bare "fd:3" is not. A suffix with no line before it, or a comma with nothing after
    // it, is refused too.
    for (const char* bad :
         {"--com5=stdio", "--com1", "--com1=fd:", "--com1=fd:x", "--com1=tty",
          "--console=", "--console=screen", "--drive=C", "--drive=1:/x", "--fossil=yes",
          "--speed=9600", "--trace", "--trace=", "--com1=fd:3,auto", "--com1=fd:3,latin1",
          "--com1=,utf8", "--com1=telnetd:fd:3,"}) {
        Parsed p = parse({bad, "RAFFLE.CFG"});
        EXPECT_FALSE(p.ok) << bad;
        EXPECT_FALSE(p.error.empty()) << bad;
        // The message must fit on one line.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << bad;
    }
}

} // namespace
