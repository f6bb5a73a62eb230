// Text files shown to the caller: paging, the prompt's keys and colours.
#include "tests/door/screen.h"

#include <cstdio>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace doortest;

const std::string kPrompt = "<S>top, <N>onstop or <ENTER> for more? ";

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The row of the window that holds the paging prompt, or 0.
int prompt_row() {
    for (int r = 1; r <= 23; ++r)
        if (starts_with(row_text(r), kPrompt)) return r;
    return 0;
}

// Plays the sysop's keyboard while a file is displayed: each step pushes its
// keys when its text shows in the window, or, for a prompt step, when a new
// prompt appears right below a row starting with that text. A prompt that no
// step expects is counted and answered with S, so a wrong page break fails
// the test instead of waiting for ever.
class KeyScript : public pc::Poller {
  public:
    struct Step {
        std::string text;
        bool at_prompt;
        std::vector<uint16_t> keys;
    };
    std::deque<Step> steps;
    int prompts_answered = 0;
    int stray_prompts = 0;
    bool answer_strays = true;
    int64_t advance_us = 0; // manual clock per poll, for the idle limit

    void reset() {
        steps.clear();
        prompts_answered = stray_prompts = 0;
        answer_strays = true;
        advance_us = 0;
        armed_ = true;
    }

    void poll(int64_t) override {
        pc::Machine& m = pc::machine();
        if (advance_us) m.manual_clock()->advance_us(advance_us);
        int pr = prompt_row();
        bool fresh_prompt = pr && armed_;
        if (!pr) armed_ = true;
        if (pr) armed_ = false;
        if (!steps.empty()) {
            const Step& s = steps.front();
            bool due = s.at_prompt ? fresh_prompt && pr > 1 && starts_with(row_text(pr - 1), s.text)
                                   : window_shows(s.text);
            if (due) {
                if (s.at_prompt) ++prompts_answered;
                push_keys(s.keys);
                steps.pop_front();
                return;
            }
        }
        if (fresh_prompt && answer_strays) {
            ++stray_prompts;
            push_keys({'S'});
        }
    }

  private:
    bool armed_ = true;
};

class DisplayTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        script.reset();
        m().add_poller(&script);
        path = testing::TempDir() + "display_" + std::to_string(getpid()) + ".txt";
    }
    void TearDown() override {
        m().remove_poller(&script);
        std::remove(path.c_str());
    }
    // A file of `count` lines "Line 01", "Line 02", ... after `head`.
    void write_lines(int count, const std::string& head = "", int long_line = 0) {
        std::string body = head;
        char line[16];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(line, sizeof line, "Line %02d", i);
            body += line;
            if (i == long_line) body += std::string(100, '-');
            body += '\n';
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    KeyScript script;
    std::string path;
};

TEST_F(DisplayTest, PagesAreCountedByLineFeeds) {
    struct Case {
        int lines;
        int long_line; // a line that wraps on the screen still counts once
        std::vector<int> prompts_after;
    };
    const Case cases[] = {
        {21, 0, {}},       {22, 0, {22}},     {23, 0, {22}},
        {44, 0, {22, 44}}, {45, 0, {22, 44}}, {22, 5, {22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, long line " << c.long_line);
        SetUp();
        write_lines(c.lines, "", c.long_line);
        for (int n : c.prompts_after)
            script.steps.push_back({"Line " + std::to_string(n), true, {13}});
        EXPECT_EQ(TDDisplayBreakableFile(path.c_str()), 0);
        EXPECT_TRUE(script.steps.empty());
        EXPECT_EQ(script.prompts_answered, int(c.prompts_after.size()));
        EXPECT_EQ(script.stray_prompts, 0);
        char last[16];
        std::snprintf(last, sizeof last, "Line %02d", c.lines);
        EXPECT_TRUE(window_shows(last));
        EXPECT_EQ(prompt_row(), 0) << "the prompt is erased after Enter";
        TearDown();
    }
}

TEST_F(DisplayTest, OtherKeysAtThePromptAreIgnoredAndNGoesNonstop) {
    write_lines(70);
    script.steps.push_back({"Line 22", true, {'x', 'Q', 328, 'n'}});
    TDDisplayBreakableFile(path.c_str());
    EXPECT_EQ(script.prompts_answered, 1);
    EXPECT_EQ(script.stray_prompts, 0);
    EXPECT_TRUE(window_shows("Line 70"));
    EXPECT_EQ(UIKeyPressed(), 0);
}

TEST_F(DisplayTest, SStopsAtThePromptAndKeepsTheFileColour) {
    write_lines(30, "\x1b[1;33m");
    script.steps.push_back({"Line 22", true, {'s'}});
    TDDisplayBreakableFile(path.c_str());
    EXPECT_EQ(script.prompts_answered, 1);
    EXPECT_FALSE(window_shows("Line 23"));
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    expect_cursor(23, 1);
    EXPECT_EQ(UIFore, 14);
    EXPECT_EQ(UIBack, 0);
}

// During the display every key is taken: a space stops it, anything else is
// dropped. A hot key is acted on inside the read, which then waits for the
// key that decides.
TEST_F(DisplayTest, KeysDuringTheDisplay) {
    struct Case {
        std::vector<uint16_t> keys;
        bool stops;
        int minutes_left;
    };
    const Case cases[] = {
        {{' '}, true, 60},
        {{'q'}, false, 60},
        {{320, ' '}, true, 55},
        {{320, 'q'}, false, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first key " << c.keys[0] << ", stops " << c.stops);
        SetUp();
        write_lines(10, "\x1b[1;33m");
        script.steps.push_back({"Line 03", false, c.keys});
        TDDisplayBreakableFile(path.c_str());
        EXPECT_TRUE(script.steps.empty());
        EXPECT_EQ(TDMinutesLeft, c.minutes_left);
        EXPECT_EQ(UIKeyPressed(), 0) << "no key reaches the door";
        if (c.stops) {
            EXPECT_FALSE(window_shows("Line 04"));
            expect_cursor(4, 1);
            EXPECT_EQ(UIFore, 7);
            EXPECT_EQ(UIBack, 0);
        } else {
            EXPECT_TRUE(window_shows("Line 10"));
            EXPECT_EQ(UIFore, 14);
        }
        TearDown();
    }
}

TEST_F(DisplayTest, SpaceStillStopsAfterNonstop) {
    write_lines(70);
    script.steps.push_back({"Line 22", true, {'N'}});
    script.steps.push_back({"Line 40", false, {' '}});
    TDDisplayBreakableFile(path.c_str());
    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(script.stray_prompts, 0);
    EXPECT_FALSE(window_shows("Line 41"));
}

TEST_F(DisplayTest, MissingFileShowsNothing) {
    std::vector<uint8_t> before = screen_copy();
    EXPECT_EQ(TDDisplayBreakableFile((path + ".none").c_str()), 0);
    EXPECT_EQ(screen_copy(), before);
}

TEST_F(DisplayTest, UnansweredPromptEndsTheCallByTheIdleLimit) {
    write_lines(30);
    EXPECT_EXIT(
        {
            script.answer_strays = false;
            script.advance_us = 500000;
            TDDisplayBreakableFile(path.c_str());
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
