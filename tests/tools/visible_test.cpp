// Stored control bytes in the tools' output: rtreport, rtcheck and
// tribbs_list show each as its CP437 glyph (tools/lib/visible.h), never raw.
#include "tests/bbsdata/tribbs_env.h"
#include "tests/tools/sample_contest.h"
#include "tools/lib/visible.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What a stream made by OpenVisibleStream passes on for `written`.
std::string ThroughStream(const std::string& written) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* sink = open_memstream(&buf, &len);
    FILE* f = tools::OpenVisibleStream(sink);
    EXPECT_NE(f, nullptr);
    std::fwrite(written.data(), 1, written.size(), f);
    EXPECT_EQ(std::fclose(f), 0);
    std::fclose(sink);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// No byte of `out` acts on a terminal: below 0x20 only LF and the CR of a
// CR LF, no DEL, and valid UTF-8 (so no lone C1 byte such as 0x9B).
void ExpectNothingRaw(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t c = uint8_t(out[i]);
        if (c == '\n') continue;
        if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "raw byte " << int(c) << " at " << i << ": " << out;
    }
    for (size_t i = 0; i < out.size();) {
        uint8_t c = uint8_t(out[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        ASSERT_NE(n, 0u) << "not UTF-8 at " << i;
        for (size_t k = 1; k < n; ++k)
            ASSERT_EQ(uint8_t(out[i + k]) & 0xC0, 0x80) << "not UTF-8 at " << i;
        i += n;
    }
}

TEST(Visible, EveryByteIsItsCp437Glyph) {
    EXPECT_EQ(tools::Visible("Plain name 1-2"), "Plain name 1-2");
    EXPECT_EQ(tools::Visible("\x1b[31mRED\x07"), "←[31mRED•");
    EXPECT_EQ(tools::Visible("\r\n\t\b\x7f"), "♪◙○◘⌂");
    // CP437's upper half: 0x9B is ¢ (a CSI on an 8-bit terminal), 0x82 é.
    EXPECT_EQ(tools::Visible("\x9b\x82\xdb"), "¢é█");
    EXPECT_EQ(tools::Visible(std::string("a\0b", 3)), "a\\0b");
}

TEST(Visible, HtmlTextEscapesTheMarkupToo) {
    EXPECT_EQ(tools::HtmlText("<b>Jack</b> & \"Jill\" 'x'"),
              "&lt;b&gt;Jack&lt;/b&gt; &amp; &quot;Jill&quot; &#39;x&#39;");
    EXPECT_EQ(tools::HtmlText("\x1b]0;title\x07"), "←]0;title•");
}

TEST(Visible, Cp437KeepsItsBytesAndEscapesTheControls) {
    EXPECT_EQ(tools::VisibleCp437("\x1b[2J\x07\x7f\x82\xdb ok"), "^[[2J^G^?\x82\xdb ok");
    EXPECT_EQ(tools::VisibleCp437(std::string("\x01\x1f", 2)), "^A^_");
}

TEST(Visible, TheStreamPassesOnlyItsLineEnds) {
    EXPECT_EQ(ThroughStream("one\ntwo\r\nthree"), "one\ntwo\r\nthree");
    EXPECT_EQ(ThroughStream("a\rb\x1b[2Jc\x07\n"), "a♪b←[2Jc•\n");
    // A CR at the end of one write and an LF at the start of the next.
    char* buf = nullptr;
    size_t len = 0;
    FILE* sink = open_memstream(&buf, &len);
    FILE* f = tools::OpenVisibleStream(sink);
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::fputs("x\r", f);
    std::fputs("\ny\r", f);
    std::fclose(f);
    std::fclose(sink);
    EXPECT_EQ(std::string(buf, len), "x\r\ny♪");
    std::free(buf);
}

class ToolsOutputTest : public ScratchTest {};

TEST_F(ToolsOutputTest, RtreportTextAndCsv) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string out;
    ASSERT_EQ(RunTool(Tool("rtreport") + " " + dir_, out), 0) << out;
    ExpectNothingRaw(out);
    EXPECT_THAT(out, HasSubstr("EVE ←[2J←]0;pwned• BLACK"));
    EXPECT_THAT(out, HasSubstr("<b>Jack</b> & \"Jill\""));
    EXPECT_THAT(out, HasSubstr("Tickets: 9\n"));
    ASSERT_EQ(RunTool(Tool("rtreport") + " --csv " + dir_, out), 0) << out;
    ExpectNothingRaw(out);
    EXPECT_THAT(out, HasSubstr("\r\nEVE ←[2J←]0;pwned• BLACK,3,01/09/2024\r\n"));
    EXPECT_THAT(out, HasSubstr("\r\n\"<b>Jack</b> & \"\"Jill\"\" <script>x</script>\",2,"));
}

TEST_F(ToolsOutputTest, Rtcheck) {
    std::vector<SampleCaller> callers = SampleCallers();
    WriteSampleContest(dir_, callers, SampleTickets());
    // Record 3's contest count one too high: rtcheck names the record.
    Bytes users = Slurp(Path("RTUSER.DAT"));
    Put16(users, 2 * 288 + 286, 4);
    Spit(Path("RTUSER.DAT"), std::string(users.begin(), users.end()));
    std::string out;
    EXPECT_EQ(RunTool(Tool("rtcheck") + " " + dir_, out), 1) << out;
    ExpectNothingRaw(out);
    EXPECT_THAT(out, HasSubstr("record 3 (EVE ←[2J←]0;pwned• BLACK) has contest count 4"));
    EXPECT_THAT(out, HasSubstr("1 problem found\n"));
}

using ListTest = tbtest::TriBBSTest;

TEST_F(ListTest, TribbsList) {
    make(0, 2);
    TBInitialize();
    const char text[] = "\x1b[1;33mYou won!\x1b[0m\x07\rSecond line\r";
    ASSERT_EQ(TBPostMessage(1, "Sysop \x1b]0;x\x07Sam", "Mary Ann", "You \x1b[5mWin",
                            "01/02/96 03:04", text, int32_t(sizeof text), nullptr),
              TBPOST_OK);
    TBCloseDataFiles();
    std::string out;
    EXPECT_EQ(RunTool(Tool("tribbs_list") + " " + dir + " 1", out), 0) << out;
    ExpectNothingRaw(out);
    EXPECT_THAT(out, HasSubstr("  From:    Sysop ←]0;x•Sam (hash"));
    EXPECT_THAT(out, HasSubstr("  Subject: You ←[5mWin\n"));
    EXPECT_THAT(out, HasSubstr("  | ←[1;33mYou won!←[0m•\n  | Second line\n"));
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
}

} // namespace
} // namespace tools_test
