// The exit routine that ends every call after start-up.
#include "tests/door/door_fixture.h"

namespace {

using ExitTest = DoorTest;

TEST_F(ExitTest, ResetsColoursPausesAndClearsTheWholeScreen) {
    TDSetColor(14, 1);
    UIFill(1, 1, 25, 80, 'x', 0x1E);
    At(10, 10);
    int64_t before = m().clock().now_us();
    DoorExitHandler();
    EXPECT_EQ(m().clock().now_us() - before, 1000000); // one second for the last output
    EXPECT_EQ(UIFore, 7);
    EXPECT_EQ(UIBack, 0);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(Row(row), "") << row;
        EXPECT_EQ(Attr(row, 80), 7) << row;
    }
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorCol(), 1);
}

} // namespace
