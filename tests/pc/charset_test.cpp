// A UTF-8 caller's character set: every CP437 byte as it goes to the
// terminal, and what the terminal sends as it comes back; then both on a
// host line.
#include "pc/cp437.h"
#include "pc/hostline.h"
#include "pc/machine.h"
#include "tests/support/line_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string Out(uint8_t b) {
    const auto& f = pc::Utf8Forms::get().form[b];
    return std::string(reinterpret_cast<const char*>(f.bytes), f.length);
}

std::string In(const std::string& typed) {
    pc::Utf8Decoder d;
    std::vector<uint8_t> out;
    d.input(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), out);
    return std::string(out.begin(), out.end());
}

TEST(Utf8Caller, EveryByteOut) {
    // The bytes that act on the line, and ASCII, go as they are.
    const std::string as_is = "\x00\x07\x08\x09\x0A\x0C\x0D\x1B"s;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        bool plain = as_is.find(char(b)) != std::string::npos || (b >= 0x20 && b < 0x7F);
        if (plain) {
            EXPECT_EQ(Out(uint8_t(b)), std::string(1, char(b)));
            continue;
        }
        // Everything else as its glyph: one character of two or three bytes.
        std::string glyph;
        pc::append_cp437(glyph, uint8_t(b));
        EXPECT_EQ(Out(uint8_t(b)), glyph);
        EXPECT_GE(glyph.size(), 2u);
        // And it reads back as the byte, for every byte a caller can type.
        if (b >= 0x80) {
            EXPECT_EQ(In(glyph), std::string(1, char(b)));
        }
    }
    // Some that callers see every day.
    const std::pair<uint8_t, std::string> known[] = {
        {0x03, "\u2665"}, {0x05, "\u2663"}, {0x10, "\u25BA"}, {0x19, "\u2193"},
        {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0xB0, "\u2591"}, {0xBB, "\u2557"},
        {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xFF, "\u00A0"},
    };
    for (const auto& [b, utf8] : known) EXPECT_EQ(Out(b), utf8) << int(b);
    // What a line may copy as it is stops at the first byte that is not so.
    const auto* text = reinterpret_cast<const uint8_t*>("ab\x1b[0m\r\n\xcdz");
    EXPECT_EQ(pc::Utf8Forms::get().plain_prefix(text, 10), 8u);
}

TEST(Utf8Caller, CharactersIn) {
    struct Case {
        const char* label;
        std::string typed, read;
    } cases[] = {
        {"Ascii", "abc\r\x7f", "abc\r\x7f"},
        {"Accented", "\u00E9\u00DC\u00F1", "\x82\x9a\xa4"},
        {"BoxAndBlock", "\u2550\u2588", "\xcd\xdb"},
        {"NoCp437Form", "\u20AC\U0001F600x", "??x"},
        {"OnlyAControlGlyph", "\u2665\u2302", "??"},
        {"CutShortByAscii",
         "\xc3"
         "A",
         "A"},
        {"LoneContinuation",
         "\xa9"
         "b",
         "b"},
        {"Overlong", "\xc0\xaf\xe0\x80\xaf.", "."},
        {"Surrogate", "\xed\xa0\x80.", "."},
        {"PastUnicode", "\xf4\x90\x80\x80\xf5.", "."},
        {"StartCutByStart", "\xe2\x95\u00E9", "\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(In(c.typed), c.read);
        // Split over two reads at every point, the same.
        for (size_t cut = 1; cut < c.typed.size(); ++cut) {
            pc::Utf8Decoder d;
            std::vector<uint8_t> out;
            const auto* p = reinterpret_cast<const uint8_t*>(c.typed.data());
            d.input(p, cut, out);
            d.input(p + cut, c.typed.size() - cut, out);
            EXPECT_EQ(std::string(out.begin(), out.end()), c.read) << "split at " << cut;
        }
    }
}

// On a host line: the program's bytes go translated, one by one or as a
// run, and the caller's characters come in as CP437.
TEST(Utf8Caller, AHostLineTranslatesBothWays) {
    pc::install_test_machine();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    {
        pc::HostLine line("COM1", sv[0], sv[0]);
        line.set_utf8(true);
        const std::string text = "\x1b[1;33m\xc9\xcd\xbb\x03 ok\r\n"s;
        for (char c : text) line.write(uint8_t(c));
        line.before_wait();
        const std::string sent = "\x1b[1;33m\u2554\u2550\u2557\u2665 ok\r\n";
        EXPECT_EQ(testsupport::drain(sv[1]), sent);
        EXPECT_EQ(line.write_run(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  text.size());
        line.before_wait();
        EXPECT_EQ(testsupport::drain(sv[1]), sent);
        const std::string typed = "Caf\u00E9\x7f\r";
        ASSERT_EQ(write(sv[1], typed.data(), typed.size()), ssize_t(typed.size()));
        line.after_wait(pc::machine().clock().now_us() + pc::HostLine::kServiceIntervalUs);
        std::string got;
        for (int b; (b = line.read()) >= 0;) got += char(b);
        EXPECT_EQ(got, "Caf\x82\x7f\r");
    }
    pc::install_test_machine();
    close(sv[0]);
    close(sv[1]);
}

} // namespace
