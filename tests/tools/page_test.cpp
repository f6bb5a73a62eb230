// rtreport --html: the page for the sysop. Its numbers are held against the
// contest files, its text against the rules (self-contained, no script,
// names escaped, never an address or a phone), and headless Chromium renders
// it: to a PNG (kept in the build directory as rtreport-page.png and
// rtreport-page-phone.png, to be looked at), at a phone's width without
// sideways scrolling, and to a PDF for printing.
#include "tests/tools/sample_contest.h"

#include <gmock/gmock.h>

#include <regex>
#include <sys/stat.h>

namespace tools_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PageTest : public ScratchTest {
  protected:
    std::string Page(bool config = true, const std::string& end = "01/10/2024") {
        Spit(Path("RAFFLE.CFG"),
             SampleConfig("Test <BBS> \x1b[5m", "DAY=2\r\nWEEK=5\r\nMONTH=20\r\nTOTAL=50\r\n"
                                                "START=01/01/2024\r\nEND=" +
                                                    end + "\r\n"));
        std::string out;
        std::string cmd = Tool("rtreport") + " --html=" + Path("contest.html") +
                          (config ? " --config=" + Path("RAFFLE.CFG") : "") + " " + dir_;
        EXPECT_EQ(RunTool(cmd, out), 0) << out;
        EXPECT_EQ(out, "");
        return SlurpText(Path("contest.html"));
    }
};

// The text of the element with `id` (its first child text).
std::string ById(const std::string& page, const std::string& id) {
    std::smatch m;
    std::regex re("id=\"" + id + "\">([^<]*)<");
    return std::regex_search(page, m, re) ? m[1].str() : "(no #" + id + ")";
}

TEST_F(PageTest, ItsNumbersAreTheFiles) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string page = Page();
    FileFacts facts = ReadFacts(dir_);

    EXPECT_EQ(ById(page, "tickets"), std::to_string(facts.tickets));
    EXPECT_EQ(ById(page, "entrants"), std::to_string(facts.names.size()));
    long holders = 0;
    for (int h : facts.held) holders += h > 0;
    EXPECT_EQ(ById(page, "holders"), std::to_string(holders));
    EXPECT_EQ(ById(page, "window"), "01/01/2024 to 01/10/2024");
    EXPECT_EQ(ById(page, "status"), "over; the winner is drawn at the next visit");
    EXPECT_EQ(ById(page, "limits"), "2 a day, 5 a week, 20 a month, 50 in the whole contest");
    EXPECT_EQ(ById(page, "span"), "01/03/2024 to 01/10/2024");
    EXPECT_EQ(ById(page, "days"), std::to_string(facts.per_day.size()));
    EXPECT_EQ(ById(page, "busiest"), "01/06/2024, 4 tickets");

    // One bar a day, 01/01 to 01/10 (the contest's days), each the tickets
    // of its day in RTTICKET.DAT.
    std::map<std::string, int> bars;
    std::regex bar("<title>([0-9/]+): ([0-9]+) tickets?</title>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), bar);
         it != std::sregex_iterator(); ++it)
        bars[(*it)[1].str()] = std::stoi((*it)[2].str());
    EXPECT_EQ(bars.size(), 10u);
    for (int d = 1; d <= 10; ++d) {
        std::string day = DateText(Midnight(2024, 1, d));
        int want = facts.per_day.count(day) ? facts.per_day[day] : 0;
        EXPECT_EQ(bars[day], want) << day;
    }
    // The axes are labelled.
    EXPECT_THAT(page, HasSubstr(">Tickets</text>"));
    EXPECT_THAT(page, HasSubstr(">Day of issue (2024)</text>"));
    EXPECT_THAT(page, HasSubstr(">01/01</text>"));
    EXPECT_THAT(page, HasSubstr(">01/10</text>"));

    // Each caller's row: the tickets the file gives the record, most first.
    std::regex row("<tr data-record=\"([0-9]+)\"><td class=\"num\">([0-9]+)</td><td "
                   "class=\"name\">([^<]*)</td><td class=\"num tickets\">([0-9]+)</td>");
    std::vector<int> order, held;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row);
         it != std::sregex_iterator(); ++it) {
        int record = std::stoi((*it)[1].str());
        order.push_back(record);
        held.push_back(std::stoi((*it)[4].str()));
        EXPECT_EQ(held.back(), facts.held[size_t(record - 1)]) << "record " << record;
    }
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(held, (std::vector<int>{4, 3, 2, 0}));
    EXPECT_THAT(page, Not(HasSubstr("id=\"winner\"")));
}

TEST_F(PageTest, SelfContainedWithTheNamesEscaped) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string page = Page();
    EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
    // Nothing from elsewhere and no script; the policy forbids both anyway.
    for (const char* banned : {"<script", "<link", "<img", "<iframe", "<object", "<embed",
                               "@import", "url(", "src=", "href=", "http:", "https:", "//",
                               "on"
                               "load=",
                               "javascript:"})
        EXPECT_EQ(page.find(banned), std::string::npos) << banned;
    EXPECT_THAT(page, HasSubstr("<meta http-equiv=\"Content-Security-Policy\" "
                                "content=\"default-src 'none'; style-src 'unsafe-inline'\">"));
    EXPECT_THAT(page, HasSubstr("<meta name=\"viewport\" content=\"width=device-width"));
    EXPECT_THAT(page, HasSubstr("@media print"));
    // The names as stored: HTML escaped, control bytes as their glyphs.
    EXPECT_THAT(page, HasSubstr("&lt;b&gt;Jack&lt;/b&gt; &amp; &quot;Jill&quot; "
                                "&lt;script&gt;x&lt;/script&gt;"));
    EXPECT_THAT(page, HasSubstr(">EVE ←[2J←]0;pwned• BLACK<"));
    EXPECT_THAT(page, HasSubstr("<p class=\"sub\">Test &lt;BBS&gt; ←[5m</p>"));
    for (size_t i = 0; i < page.size(); ++i)
        EXPECT_FALSE(uint8_t(page[i]) < 0x20 && page[i] != '\n') << "byte " << int(page[i]);
    // Never an address or a phone number.
    EXPECT_EQ(page.find("ADDRMARK"), std::string::npos);
    EXPECT_EQ(page.find("555-01"), std::string::npos);
}

TEST_F(PageTest, TheWinnerOnceDrawn) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets(), 3);
    std::string page = Page();
    EXPECT_THAT(page, HasSubstr("<p>Winner: <strong>EVE ←[2J←]0;pwned• BLACK</strong></p>"));
    EXPECT_EQ(ById(page, "winner-entries"), "3");
    EXPECT_THAT(page, HasSubstr("; winning ticket of 01/04/2024"));
    EXPECT_THAT(page, HasSubstr("<tr class=\"won\" data-record=\"3\">"));
    EXPECT_EQ(ById(page, "status"), "winner drawn");
}

TEST_F(PageTest, WithoutAConfigurationAndWithoutTickets) {
    WriteSampleContest(dir_, {}, {});
    std::string page = Page(false);
    EXPECT_EQ(ById(page, "tickets"), "0");
    EXPECT_EQ(ById(page, "entrants"), "0");
    EXPECT_THAT(page, HasSubstr("<p>No tickets issued yet.</p>"));
    EXPECT_THAT(page, HasSubstr("<p>No caller has entered yet.</p>"));
    EXPECT_THAT(page, HasSubstr("--config=FILE"));
    EXPECT_THAT(page, Not(HasSubstr("id=\"window\"")));
}

TEST_F(PageTest, NeverWritesOverAContestFileOrLeavesHalfAPage) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    Bytes users = Slurp(Path("RTUSER.DAT"));
    std::string out;
    EXPECT_EQ(RunTool(Tool("rtreport") + " --html=" + Path("RTUSER.DAT") + " " + dir_, out), 2);
    EXPECT_THAT(out, HasSubstr("is a contest file"));
    EXPECT_EQ(Slurp(Path("RTUSER.DAT")), users);
    EXPECT_EQ(RunTool(Tool("rtreport") + " --html=" + Path("none/page.html") + " " + dir_, out), 2);
    EXPECT_THAT(out, HasSubstr("cannot write"));
    EXPECT_EQ(RunTool(Tool("rtreport") + " --html=" + Path("p.html") + " " + dir_ + "/none", out),
              2);
    EXPECT_THAT(out, HasSubstr("cannot open"));
    EXPECT_EQ(RunTool(Tool("rtreport") + " --html= " + dir_, out), 2);
    EXPECT_THAT(out, HasSubstr("usage:"));
    EXPECT_EQ(RunTool(Tool("rtreport") + " --config=" + Path("none.cfg") +
                          " --html=" + Path("p.html") + " " + dir_,
                      out),
              2);
    EXPECT_THAT(out, HasSubstr("cannot open the configuration"));
    // Only the contest files are left: no page, no temporary file.
    ASSERT_EQ(RunTool("ls " + dir_, out), 0);
    EXPECT_EQ(out, "RTTICKET.DAT\nRTUSER.DAT\n");
}

// ---- headless Chromium ----

// Chromium run on a page with the flags of a test that touches no network
// and no profile: a fresh user data directory each time, and no sandbox
// only when running as root (where Chromium refuses it).
int RunChromium(const std::string& args, std::string& out) {
    testsupport::ScratchDir profile;
    std::string cmd = "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
                      "--disable-background-networking --disable-component-update "
                      "--disable-sync --user-data-dir=" +
                      profile.path() + (::geteuid() == 0 ? " --no-sandbox " : " ") + args;
    return RunTool(cmd + " 2>/dev/null", out, false);
}

bool HaveChromium() {
    std::string out;
    return RunTool("command -v chromium", out) == 0;
}

// Width and height from a PNG's header.
bool PngSize(const Bytes& png, uint32_t& w, uint32_t& h) {
    static const uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24 || !std::equal(kMagic, kMagic + 8, png.begin()) ||
        std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
        return false;
    auto be = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               png[at + 3];
    };
    w = be(16);
    h = be(20);
    return true;
}

// A larger contest for the pictures: twelve callers over the 31 days of
// January 2024, the names of the sample among them, drawn.
void WritePictureContest(const std::string& dir) {
    std::vector<SampleCaller> callers = SampleCallers();
    for (const char* name : {"ALICE GREEN", "BOB WHITE", "DAN GRAY", "FRANK OLIVER", "GRACE LEE",
                             "HENRY FORD-MASON", "IRIS PARKER",
                             "A VERY LONG NAME OF A CALLER "
                             "WHO FILLED THE WHOLE FIELD"})
        callers.push_back({name, "ADDRMARK", "555-0100"});
    std::vector<SampleTicket> tickets;
    unsigned seed = 7;
    for (int d = 1; d <= 31; ++d) {
        int n = int((d * 7 + d % 5 * 3) % 9) + (d % 7 == 0 ? 8 : 0);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            int holder = 1 + int((seed >> 16) % 12);
            if (holder == 4) holder = 5; // NEW CALLER keeps none
            tickets.push_back({holder, Midnight(2024, 1, d)});
        }
    }
    WriteSampleContest(dir, callers, tickets, 1);
}

TEST_F(PageTest, RenderedByChromium) {
    ASSERT_TRUE(HaveChromium()) << "chromium is missing: scripts/deps installs it";
    WritePictureContest(dir_);
    Page(true, "01/31/2024");
    const std::string url = "file://" + Path("contest.html");
    std::string out;
    const std::string keep = std::string(RAFFLETON_BUILD_DIR) + "/rtreport-page";

    ASSERT_EQ(RunChromium("--window-size=1000,1600 --screenshot=" + keep + ".png " + url, out), 0);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngSize(Slurp(keep + ".png"), w, h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 1600u);
    EXPECT_GT(Slurp(keep + ".png").size(), 20000u); // a page, not a blank
    ASSERT_EQ(RunChromium("--window-size=390,1900 --screenshot=" + keep + "-phone.png " + url, out),
              0);
    ASSERT_TRUE(PngSize(Slurp(keep + "-phone.png"), w, h));
    EXPECT_EQ(w, 390u);

    // At a phone's width (360 CSS pixels) nothing sticks out sideways: a
    // frame of that width holds the page, and a script of the test (not of
    // the page) reads how wide the page lays out.
    Spit(Path("frame.html"),
         "<!DOCTYPE html><html><head><title>-</title></head><body style=\"margin:0\">"
         "<iframe id=\"f\" src=\"contest.html\" style=\"width:360px;height:2000px;border:0\">"
         "</iframe><script>document.getElementById('f').onload = function () {"
         "var d = this.contentDocument.documentElement;"
         "document.title = 'W=' + d.scrollWidth + ' C=' + d.clientWidth + ' S=' + "
         "this.contentDocument.scripts.length; };</script></body></html>");
    ASSERT_EQ(RunChromium("--allow-file-access-from-files --virtual-time-budget=5000 --dump-dom "
                          "file://" +
                              Path("frame.html"),
                          out),
              0);
    EXPECT_THAT(out, HasSubstr("<title>W=360 C=360 S=0</title>")) << out.substr(0, 300);

    // Printable: a PDF of A4 or Letter pages.
    ASSERT_EQ(RunChromium(
                  "--no-pdf-header-footer --print-to-pdf=" + Path("contest.pdf") + " " + url, out),
              0);
    std::string pdf = SlurpText(Path("contest.pdf"));
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_THAT(pdf, HasSubstr("/Type /Page"));
}

} // namespace
} // namespace tools_test
