// The sysop's status bar and the hot keys of the local keyboard.
#include "tests/door/door_fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

using StatusTest = DoorTest;

TEST_F(StatusTest, CallViewTextsAndColumns) {
    std::strcpy(TDUserName, "Jane Caller");
    std::strcpy(TDDoorName, "Raffleton 10.0"); // 14 characters: column 33
    TDSecurityLevel = 20;
    At(7, 9);
    PaintStatusLine();
    EXPECT_EQ(Row(24), " Jane Caller" + std::string(20, ' ') + "Raffleton 10.0" +
                           std::string(19, ' ') + "Time On  :   0");
    EXPECT_EQ(Row(25), " Security Level: 20" + std::string(13, ' ') + "[HOME] For Help" +
                           std::string(4, ' ') + "(LOCAL)" + std::string(7, ' ') +
                           "Time Left:  60");
    for (int row : {24, 25})
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(row, col), 112) << row << "," << col;
    EXPECT_EQ(CursorRow(), 7); // the cursor goes back where it was
    EXPECT_EQ(CursorCol(), 9);
}

// 32767 minutes would be cut at column 80: the bar shows at most 9999 (and
// at least -999), while the time kept stays as it is.
TEST_F(StatusTest, MinutesShownFitTheirField) {
    for (auto [minutes, shown] : {std::pair{32767, "9999"},
                                  {9999, "9999"},
                                  {10000, "9999"},
                                  {120, "120 "},
                                  {-5, " -5 "},
                                  {-20000, "-999"}}) {
        SCOPED_TRACE(minutes);
        TDMinutesLeft = int16_t(minutes);
        PaintStatusLine();
        EXPECT_EQ(Text(25, 66, 15), std::string("Time Left: ") + shown);
        EXPECT_EQ(TDMinutesLeft, minutes);
    }
}

TEST_F(StatusTest, RateCentredOnColumn55) {
    struct {
        int32_t rate;
        int16_t fossil;
        int col;
        const char* text;
    } cases[] = {{2400, 1, 52, "(2400F)"}, {9600, 0, 52, "(9600)"}, {38400, 1, 51, "(38400F)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TDBaudRate = c.rate;
        TDFOSSIL = c.fossil;
        PaintStatusLine();
        EXPECT_EQ(Text(25, c.col - 1, int(std::strlen(c.text)) + 2),
                  std::string(" ") + c.text + " ");
    }
}

// A paint with nothing changed since the last writes no cell; whatever was
// written over the bar in between is painted over again.
TEST_F(StatusTest, RepaintsWhatWasWrittenOverTheBar) {
    std::strcpy(TDUserName, "Jane Caller");
    PaintStatusLine();
    const std::string row24 = Row(24), row25 = Row(25);
    UIFill(24, 1, 24, 40, 'x', 7);
    UIFillOne(25, 80, 'y', 7);
    PaintStatusLine();
    EXPECT_EQ(Row(24), row24);
    EXPECT_EQ(Row(25), row25);
    EXPECT_EQ(Attr(24, 1), 112);
    EXPECT_EQ(Attr(25, 80), 112);
    std::strcpy(TDUserName, "Joe");
    PaintStatusLine();
    EXPECT_EQ(Text(24, 1, 12), " Joe        ");
}

TEST_F(StatusTest, EmptyDoorNameWritesNothing) {
    std::strcpy(TDUserName, "Jane Caller");
    PaintStatusLine();
    EXPECT_EQ(Text(24, 13, 53), std::string(53, ' '));
}

TEST_F(StatusTest, HelpViewAndBack) {
    std::strcpy(TDUserName, "Jane Caller");
    Keys({kHome, 'x'});
    EXPECT_EQ(TDGetch(), 'x');
    EXPECT_EQ(help, 1);
    EXPECT_EQ(Row(24), " [F6] Take 5 Minutes" + std::string(9, ' ') + "[ALT]+[D] Drop To DOS" +
                           std::string(14, ' ') + "[F9] Quit Door");
    EXPECT_EQ(Row(25), " [F7] Give 5 Minutes" + std::string(9, ' ') + "[F10] Chat Mode");
    Keys({kHome, 'y'});
    EXPECT_EQ(TDGetch(), 'y');
    EXPECT_EQ(help, 0);
    EXPECT_EQ(Text(24, 1, 12), " Jane Caller");
}

TEST_F(StatusTest, TurnedOffPaintsNothing) {
    statusline = 0;
    PaintStatusLine();
    EXPECT_EQ(Attr(24, 1), 7);
    EXPECT_EQ(Row(25), "");
}

TEST_F(StatusTest, TakeAndGiveFiveMinutes) {
    Keys({kF6, kF6, kF7, 'k'});
    EXPECT_EQ(TDGetch(), 'k');
    EXPECT_EQ(TDMinutesLeft, 55);
    EXPECT_EQ(Text(25, 66, 14), "Time Left:  55");
}

TEST_F(StatusTest, OtherKeysPassThrough) {
    Keys({kUp, 'a', 13, 27});
    EXPECT_EQ(GetLocalKey(), kUp);
    EXPECT_EQ(GetLocalKey(), 'a');
    EXPECT_EQ(TDGetch(), 13);
    EXPECT_EQ(TDGetch(), 27);
}

TEST_F(StatusTest, HotKeysReturnZero) {
    Keys({kF6, kF7, kHome});
    EXPECT_EQ(GetLocalKey(), 0);
    EXPECT_EQ(GetLocalKey(), 0);
    EXPECT_EQ(GetLocalKey(), 0);
}

TEST_F(StatusTest, F9EndsTheDoorWithZero) {
    Keys({kF9, 'x'});
    EXPECT_EXIT(TDGetch(), testing::ExitedWithCode(0), "");
}

TEST_F(StatusTest, F10DuringChatDoesNothing) {
    chat = 1;
    Keys({kF10, 27});
    EXPECT_EQ(TDGetch(), 27); // the ESC was not taken by a chat
}

// Chat and the DOS shell are behind F10 and ALT+D; these two show that the
// keys reach them. Enable them when chat mode and the shell are in.
TEST_F(StatusTest, F10StartsChat) {
    TDAnsiColor = 0; // plain chat, which ends on the sysop's ESC
    Keys({kF10, 27, 'x'});
    EXPECT_EQ(TDGetch(), 'x');
    EXPECT_EQ(chat, 0);
}

int drops = 0;
bool key_waiting_in_shell = false;
// The shell: what waits on the keyboard when it starts, then a key typed
// once the sysop is back in the door.
void CountDrop() {
    ++drops;
    key_waiting_in_shell = !pc::machine().keys().empty();
    pc::machine().keys().push_char('x');
}

// Keys typed with ALT+D were meant for the shell: the door never takes them
// for its own input.
TEST_F(StatusTest, AltDDropsToDos) {
    drops = 0;
    TDDropToDOS = CountDrop;
    Keys({kAltD, 'e', 'c', 'h', 'o', 13});
    EXPECT_EQ(TDGetch(), 'x');
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(key_waiting_in_shell);
    EXPECT_FALSE(TDKeyPressed());
}

} // namespace
