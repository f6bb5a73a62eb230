// rtreport --ansi: the bulletin for the callers, shown on an 80 by 24 ANSI
// terminal (libvterm) and held against what it should show.
#include "tests/support/caller.h"
#include "tests/tools/sample_contest.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

class BulletinTest : public ScratchTest {
  protected:
    // Writes the bulletin of the scratch contest (with the sample
    // configuration unless `config` is false) and returns its bytes.
    std::string Bulletin(bool config = true) {
        Spit(Path("RAFFLE.CFG"),
             SampleConfig("Test <BBS> \x1b[5m", "DAY=2\r\nWEEK=5\r\nMONTH=20\r\nTOTAL=50\r\n"
                                                "START=01/01/2024\r\nEND=01/10/2024\r\n"));
        std::string out;
        std::string cmd = Tool("rtreport") + " --ansi=" + Path("BULLETIN.ANS") +
                          (config ? " --config=" + Path("RAFFLE.CFG") : "") + " " + dir_;
        EXPECT_EQ(RunTool(cmd, out), 0) << out;
        EXPECT_EQ(out, "");
        return SlurpText(Path("BULLETIN.ANS"));
    }

    // The bulletin as an 80 by 24 terminal shows it.
    std::vector<std::string> Shown(const std::string& bytes) {
        screen_ = std::make_unique<testsupport::CallerScreen>(24, 80);
        screen_->feed(bytes);
        // Nothing scrolled off the top.
        std::string rows;
        for (const std::string& r : screen_->rows()) rows += r + "\n";
        EXPECT_EQ(screen_->text(), rows);
        return screen_->rows();
    }

    std::unique_ptr<testsupport::CallerScreen> screen_;
};

size_t Columns(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

std::string Blocks(const char* block, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += block;
    return s;
}

// A caller's row: rank, name in 28 columns, tickets in 5, then the bar.
std::string CallerRow(const std::string& rank, const std::string& name, int tickets, int bar) {
    std::string count = std::to_string(tickets);
    return rank + name + std::string(28 - Columns(name), ' ') + " " +
           std::string(5 - count.size(), ' ') + count + " " + Blocks("█", bar);
}

// The bulletin's own rules: CR LF after every line and nowhere else, at most
// 23 lines (the 24th row stays for the BBS's prompt) of at most 79 columns,
// and no control byte but CR, LF and the ESC of its colour sequences.
void ExpectBulletinForm(const std::string& b) {
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b.substr(b.size() - 2), "\r\n");
    size_t lines = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        uint8_t c = uint8_t(b[i]);
        if (c == '\r') {
            ASSERT_LT(i + 1, b.size());
            EXPECT_EQ(b[i + 1], '\n') << "a CR without its LF at " << i;
        } else if (c == '\n') {
            EXPECT_EQ(b[i - 1], '\r') << "a LF without its CR at " << i;
            ++lines;
        } else if (c == 0x1b) {
            // Only colour (m), clear (J) and home (H) sequences.
            ASSERT_LT(i + 1, b.size());
            EXPECT_EQ(b[i + 1], '[');
            size_t j = i + 2;
            while (j < b.size() && (std::isdigit(uint8_t(b[j])) || b[j] == ';')) ++j;
            ASSERT_LT(j, b.size());
            EXPECT_THAT(std::string(1, b[j]), ::testing::AnyOf("m", "J", "H")) << "at " << i;
        } else {
            EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int(c) << " at " << i;
        }
    }
    EXPECT_LE(lines, 23u);
    // Columns: every byte outside the escape sequences is one.
    size_t start = 0;
    for (size_t end; (end = b.find("\r\n", start)) != std::string::npos; start = end + 2) {
        int columns = 0;
        for (size_t i = start; i < end; ++i) {
            if (b[i] == 0x1b) {
                while (i < end && !std::isalpha(uint8_t(b[i]))) ++i;
                continue;
            }
            ++columns;
        }
        EXPECT_LE(columns, 79) << b.substr(start, end - start);
    }
}

TEST_F(BulletinTest, ShowsTheContestAsItShouldOnAnAnsiTerminal) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string b = Bulletin();
    ExpectBulletinForm(b);
    std::vector<std::string> rows = Shown(b);
    // The title takes 37 columns; "as of MM/DD/YYYY " ends in the 79th.
    std::string title = " Raffleton contest \u00b7 Test <BBS> ^[[5m" + std::string(25, ' ') +
                        "as of " + DateText(std::time(nullptr));
    const std::string s8(8, ' '), s20(20, ' ');
    std::vector<std::string> want = {
        title,
        "Contest 01/01/2024 to 01/10/2024 \u00b7 over; the winner is drawn at the next visit",
        "Limits: 2 a day, 5 a week, 20 a month, 50 in the whole contest",
        "",
        "Tickets issued per day   busiest 01/06/2024 with 4",
        "    4┤" + s20 + "███",
        "     │" + s20 + "███",
        "     │" + s8 + "▄▄▄ " + s8 + "███",
        "     │" + s8 + "███ ▄▄▄     ███ " + s8 + "▄▄▄ ▄▄▄",
        "     │" + s8 + "███ ███     ███ " + s8 + "███ ███",
        "    0└" + Blocks("─", 39),
        "      01/01       01/04       01/07     01/10",
        "",
        "Callers by tickets held   9 tickets, 4 callers",
        CallerRow(" 1. ", "CAROL BROWN", 4, 40),
        CallerRow(" 2. ", "EVE ^[[2J^[]0;pwned^G BLACK", 3, 30),
        CallerRow(" 3. ", "<b>Jack</b> & \"Jill\" <scrip»", 2, 20),
        " 4. NEW CALLER                       0", // no bar, and the blank after is cut
        "No winner drawn yet.",
        "",
        "",
        "",
        "",
        "",
    };
    EXPECT_EQ(rows, want);
    // The cursor waits below the last line, on the row left for the prompt.
    EXPECT_EQ(screen_->cursor_row(), 20);
    EXPECT_EQ(screen_->cursor_col(), 1);

    // Colours: the title white on blue, the bars green, the counts bright.
    EXPECT_EQ(screen_->cell(1, 2).fg, 15);
    EXPECT_EQ(screen_->cell(1, 2).bg, 1);
    EXPECT_EQ(screen_->cell(1, 79).bg, 1);
    EXPECT_EQ(screen_->cell(6, 27).fg, 11); // the chart's bright cyan
    EXPECT_EQ(screen_->cell(15, 5).fg, 7);
    EXPECT_EQ(screen_->cell(15, 38).fg, 15);
    EXPECT_EQ(screen_->cell(15, 40).fg, 2);
    EXPECT_EQ(screen_->cell(15, 40).ch, "█");
    // No colour runs on past the last line.
    EXPECT_EQ(b.substr(b.size() - 6), "\x1b[0m\r\n");

    // Never an address or a phone number.
    EXPECT_EQ(b.find("ADDRMARK"), std::string::npos);
    EXPECT_EQ(b.find("555-01"), std::string::npos);
    EXPECT_EQ(b.find("pwned\x07"), std::string::npos);
}

TEST_F(BulletinTest, TheWinnerOnceDrawn) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets(), 3);
    std::string b = Bulletin();
    ExpectBulletinForm(b);
    std::vector<std::string> rows = Shown(b);
    EXPECT_EQ(rows[1], "Contest 01/01/2024 to 01/10/2024 \u00b7 winner drawn");
    EXPECT_EQ(rows[18], "WINNER: EVE ^[[2J^[]0;pwned^G BLACK with 3 entries, ticket of 01/04/2024");
    // The winner's row and the last line in bright yellow, the bar in brown.
    EXPECT_EQ(screen_->cell(16, 5).fg, 14);
    EXPECT_EQ(screen_->cell(16, 40).fg, 6);
    EXPECT_EQ(screen_->cell(19, 1).fg, 14);
    EXPECT_EQ(screen_->cell(15, 5).fg, 7);
}

TEST_F(BulletinTest, TheTopCallersWhenNotAllFit) {
    std::vector<SampleCaller> callers;
    std::vector<SampleTicket> tickets;
    for (int r = 1; r <= 30; ++r) {
        callers.push_back({"CALLER " + std::to_string(r), "ADDRMARK", "555-0100"});
        // Caller r holds 31 - r tickets, from 01/01 on.
        for (int t = 0; t < 31 - r; ++t) tickets.push_back({r, Midnight(2024, 1, 1 + t)});
    }
    WriteSampleContest(dir_, callers, tickets);
    std::string b = Bulletin(false);
    ExpectBulletinForm(b);
    std::vector<std::string> rows = Shown(b);
    // Without a configuration: no dates or limits, so more room for callers.
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "Tickets issued per day   busiest 01/01/2024 with 30");
    EXPECT_EQ(rows[11], "Callers by tickets held   465 tickets, 30 callers");
    // Rows 13 to 22 for callers: nine callers and the line for the others.
    EXPECT_THAT(rows[12], ::testing::StartsWith(" 1. CALLER 1 "));
    EXPECT_THAT(rows[20], ::testing::StartsWith(" 9. CALLER 9 "));
    int more = 0;
    for (int r = 10; r <= 30; ++r) more += 31 - r;
    EXPECT_EQ(rows[21], "    and 21 callers more, holding " + std::to_string(more) + " tickets");
    EXPECT_EQ(rows[22], "No winner drawn yet.");
    EXPECT_EQ(rows[23], "");
}

TEST_F(BulletinTest, ALongContestTakesSeveralDaysABar) {
    std::vector<SampleCaller> callers = {{"ONE", "ADDRMARK", "555-0100"}};
    std::vector<SampleTicket> tickets;
    for (int d = 0; d < 200; ++d) tickets.push_back({1, Midnight(2024, 1, 1 + d)});
    WriteSampleContest(dir_, callers, tickets);
    std::string b = Bulletin(false);
    ExpectBulletinForm(b);
    std::vector<std::string> rows = Shown(b);
    // 200 days in at most 73 columns: 3 days a bar, 67 bars.
    // The last bar holds the last two days only: 7 of 10 half rows.
    EXPECT_THAT(rows[2], ::testing::StartsWith("Tickets issued per 3 days   busiest 01/01/2024"));
    EXPECT_EQ(rows[3], "    3┤" + Blocks("█", 66));
    EXPECT_EQ(rows[4], "     │" + Blocks("█", 66) + "▄");
    EXPECT_EQ(rows[8], "    0└" + Blocks("─", 67));
    EXPECT_THAT(rows[9], ::testing::StartsWith("      01/01"));
    // The last bar is in the 73rd column and starts on 07/17 (day 199).
    EXPECT_THAT(rows[9], ::testing::EndsWith(" 07/17"));
    EXPECT_EQ(Columns(rows[9]), 73u);
}

TEST_F(BulletinTest, AnEmptyContest) {
    WriteSampleContest(dir_, {}, {});
    std::string b = Bulletin(false);
    ExpectBulletinForm(b);
    std::vector<std::string> rows = Shown(b);
    EXPECT_EQ(rows[2], "Tickets issued per day");
    EXPECT_EQ(rows[3], "No tickets issued yet.");
    EXPECT_EQ(rows[5], "Callers by tickets held   0 tickets, 0 callers");
    EXPECT_EQ(rows[6], "No caller has entered yet.");
    EXPECT_EQ(rows[7], "No winner drawn yet.");
}

TEST_F(BulletinTest, ToTheStandardOutput) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string out;
    ASSERT_EQ(RunTool(Tool("rtreport") + " --ansi=- " + dir_, out, false), 0);
    ExpectBulletinForm(out);
    EXPECT_NE(out.find("CAROL BROWN"), std::string::npos);
}

} // namespace
} // namespace tools_test
