// Chat mode and the DOS shell. Both take a copy of the local screen first and,
// when they end, repaint the caller's screen from it through the door's
// output, so that both sides get the door's last picture back.
#include "door/internal.h"
#include "door/td.h"

#include "comm/slice.h"
#include "comm/tdcomm.h"
#include "console/ttasm.h"
#include "console/ui.h"
#include "pc/crt.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kScreenBytes = 25 * 80 * 2;

uint8_t chatbuffer[kScreenBytes];
uint8_t videobuffer[kScreenBytes];
// Up to four rows of cells: the rows a pane keeps when it scrolls, or the row
// a word is wrapped from.
uint8_t scrollbuffer[4 * 80 * 2];

// Chat keeps no limits and paints nothing of its own accord: its wait ends
// with a key, a received byte or a hang-up, and otherwise looks again after
// this long. It ends, as ESC ends it, when the sysop's terminal has hung up.
constexpr int32_t kChatWaitMs = 60000;

constexpr int16_t kSysopColor = TDWhite;
constexpr int16_t kCallerColor = TDLightCyan;

bool remote() {
    return TDBaudRate != 0;
}

// Sends rows 1 to 23 of a saved screen through the door's output, 80 cells a
// row but only 78 on row 23 so that the caller's terminal does not scroll.
// With `colours`, a cell whose attribute differs from the last one sent is
// preceded by its colour sequence. With a stop cell (row, column), the walk
// ends after that cell, which is then erased, leaving the cursor on it.
void Repaint(const uint8_t* saved, bool colours, int stop_row = 0, int stop_col = 0) {
    uint8_t last = 0;
    for (int row = 1; row <= 23; ++row) {
        int cols = row == 23 ? 78 : 80;
        for (int col = 1; col <= cols; ++col) {
            const uint8_t* cell = saved + ((row - 1) * 80 + (col - 1)) * 2;
            if (colours && cell[1] != last) {
                char seq[15];
                TDPuts(ibmtoansi(cell[1], seq));
                last = cell[1];
            }
            TDPutch(cell[0]);
            if (row == stop_row && col == stop_col) {
                TDPuts("\b \b");
                return;
            }
        }
    }
}

// The caller's next key in chat, or -1 for one that shows nothing: chat
// takes from the caller what an address prompt takes (EditKey). Any other
// control byte, and an escape sequence whole, would act on the sysop's
// screen through the local emulator (clear it, move the cursor over the
// divider or the status bar). An ESC after which nothing comes is a key
// like the others, shown by ChatPutch; it never ends chat.
int16_t CallerKey() {
    return EditKey(TDGetch(), true);
}

// Chat's TDPutch. An ESC, which only the caller can type (the sysop's ends
// chat), or which comes back from the screen when a row is wrapped or a pane
// scrolled, is its glyph on the sysop's screen, put there without the local
// emulator, so that no byte after it can make it a sequence there; the
// caller's terminal gets it as the caller sent it.
void ChatPutch(uint8_t c) {
    if (c != TDKeyEscape) {
        TDPutch(c);
        return;
    }
    UIPutc(c);
    RemotePutch(c);
}

// ---- split-screen chat ----

struct Pane {
    int16_t color;
    int16_t top, limit, restart; // first row, the row that scrolls, row after a scroll
    int16_t row, col;
};

// Blanks the pane and brings its last four rows back as its first four, in
// the pane's colour; the cursor ends at the start of the pane's fifth row.
void ChatScrollPane(int16_t c) {
    int16_t top = c == kSysopColor ? 1 : 12;
    UISave(int16_t(top + 6), 1, int16_t(top + 9), 80, scrollbuffer);
    TDGotoXY(1, top);
    for (int i = 0; i < 10; ++i) TDPuts("\x1b[K\n");
    TDGotoXY(1, top);
    TDSetColor(c, TDBlack);
    for (int i = 0; i < 4 * 80; ++i) ChatPutch(scrollbuffer[2 * i]);
}

// `line` holds the 79 characters of the full row; `word` receives what moves
// to the next row: the unfinished word and the key just typed.
void ChatWordWrap(const char* line, char* word, int16_t k) {
    word[0] = 0;
    if (k == ' ') return;
    int space = 0;
    for (int col = 79; col >= 1; --col) {
        if (line[col - 1] == ' ') {
            space = col;
            break;
        }
    }
    if (space == 0) {
        TDPrintf("\n");
    } else {
        for (int i = 0; i < 80 - space; ++i) TDPuts("\b \b");
        std::memcpy(word, line + space, size_t(79 - space));
        word[79 - space] = 0;
    }
    StrChar(word, char(k));
}

void NewPaneRow(Pane& p) {
    ++p.row;
    p.col = 1;
    if (p.row == p.limit) {
        ChatScrollPane(p.color);
        p.row = p.restart;
    }
    TDGotoXY(p.col, p.row);
}

void PaneKey(Pane& p, int16_t k) {
    if (k == TDKeyEnter || (k == ' ' && p.col == 79)) {
        NewPaneRow(p);
    } else if (k == TDKeyBackspace) {
        if (p.col != 1) {
            TDPuts("\b \b");
            --p.col;
        }
    } else if (p.col < 80) {
        ChatPutch(uint8_t(k));
        ++p.col;
    } else {
        char line[80];
        UISave(p.row, 1, p.row, 80, scrollbuffer);
        for (int i = 0; i < 79; ++i) line[i] = char(scrollbuffer[2 * i]);
        line[79] = 0;
        char word[81];
        ChatWordWrap(line, word, k);
        NewPaneRow(p);
        TDGotoXY(1, p.row);
        for (const char* w = word; *w; ++w) ChatPutch(uint8_t(*w));
        p.col = int16_t(std::strlen(word) + 1);
    }
}

// A caller with ANSI: the clear of TDClrScr, which homes the cursor on the
// caller's terminal too (a form feed is a line feed to a VT-class terminal).
void SplitScreenChat() {
    TDClrScr();
    TDGotoXY(1, 11);
    TDSetColor(TDYellow, TDBlack);
    for (int i = 0; i < 80; ++i) TDPutch(205);
    TDGotoXY(33, 11);
    TDPutch('[');
    TDSetColor(TDLightGreen, TDBlack);
    TDPuts(" Chat Mode ");
    TDSetColor(TDYellow, TDBlack);
    TDPutch(']');
    TDGotoXY(1, 1);
    TDSetColor(kSysopColor, TDBlack);

    Pane sysop{kSysopColor, 1, 11, 5, 1, 1};
    Pane caller{kCallerColor, 12, 22, 16, 12, 1};
    const Pane* last = nullptr;
    auto select = [&last](Pane& p) {
        if (last == &p) return;
        TDSetColor(p.color, TDBlack);
        TDGotoXY(p.col, p.row);
        last = &p;
    };
    for (;;) {
        // A caller who hangs up ends the door here, not at the sysop's next key.
        if (CallHungUp()) HangUp(" (in chat)");
        if (!dos::console_present()) break; // no ESC can come any more
        if (UIKeyPressed()) {
            int16_t k = TDGetch();
            if (k == TDKeyCtrlL || k == 0) continue;
            select(sysop);
            if (k == TDKeyEscape) break;
            PaneKey(sysop, k);
        } else if (remote() && TDCommKeyPressed()) {
            int16_t k = CallerKey();
            if (k < 0) continue;
            select(caller);
            PaneKey(caller, k);
        } else {
            timeslice_for(kChatWaitMs);
        }
    }
}

// ---- plain chat ----

// Teletype output of one key; at column 80 the unfinished word is carried to
// the next line first.
void ChatWrapPutch(int16_t k) {
    if (UICursorColumn() == 80) {
        int16_t row = UICursorRow();
        UISave(row, 1, row, 79, scrollbuffer);
        int space = 0;
        for (int col = 79; col >= 2; --col) {
            if (scrollbuffer[2 * (col - 1)] == ' ') {
                space = col;
                break;
            }
        }
        if (space != 0) {
            for (int i = 0; i < 79 - space; ++i) TDPuts("\b \b");
            TDPrintf(" \n");
            for (int col = space + 1; col <= 79; ++col) ChatPutch(scrollbuffer[2 * (col - 1)]);
        }
    }
    ChatPutch(uint8_t(k));
}

void PlainKey(int16_t k) {
    switch (k) {
    case TDKeyBackspace: TDPuts("\b \b"); break;
    case TDKeyEnter: TDPrintf("\n\n"); break;
    case ' ': TDPutch(' '); break;
    default: ChatWrapPutch(k); break;
    }
}

void PlainChat() {
    TDPrintf("\nChat mode entered..........\n");
    for (;;) {
        if (CallHungUp()) HangUp(" (in chat)");
        if (!dos::console_present()) break; // no ESC can come any more
        bool polled_key = false;
        if (UIKeyPressed()) {
            polled_key = true;
            int16_t k = TDGetch();
            if (k == TDKeyEscape) break;
            if (k != 0) PlainKey(k);
        }
        if (remote() && TDCommKeyPressed()) {
            polled_key = true;
            int16_t k = CallerKey();
            if (k >= 0) PlainKey(k);
        }
        if (!polled_key) timeslice_for(kChatWaitMs);
    }
}

} // namespace

void Chat() {
    chat = 1;
    int16_t col = UICursorColumn();
    int16_t row = UICursorRow();
    int16_t fore = TDGetForeground();
    int16_t back = TDGetBackground();
    UISave(1, 1, 25, 80, chatbuffer);
    if (TDAnsiColor) {
        SplitScreenChat();
        chat = 0;
        TDSetColor(fore, back);
        TDClrScr();
        Repaint(chatbuffer, true);
        TDSetColor(fore, back);
        TDPuts(" \b");
        TDGotoXY(col, row);
    } else {
        PlainChat();
        chat = 0;
        TDPrintf("\nChat mode ended..........\n");
        dos::delay(1000);
        TDClrScr();
        Repaint(chatbuffer, false, row, col);
    }
}

void DosShell() {
    int16_t fore = UIFore;
    int16_t back = UIBack;
    int16_t col = UICursorColumn();
    int16_t row = UICursorRow();
    UISave(1, 1, 25, 80, videobuffer);
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("\nYour sysop has dropped to DOS.....\n");

    // Room for a host directory, which may be longer than a DOS path.
    int drive = dos::getdisk();
    char directory[256];
    bool have_directory = dos::getcwd(directory, sizeof directory) != nullptr;

    UIFill(1, 1, 25, 80, ' ', UIPlainAttribute);
    UICursorMove(1, 1);
    dos::printf("Type EXIT to return to the door.....\n");
    // Let the notice leave the line and the prompt reach the sysop's screen:
    // the door stands still until the shell ends, and output still waiting
    // then would reach the caller only after the shell.
    timeslice();
    // Keys already taken off the sysop's keyboard (typed with ALT+D or while
    // the shell starts) cannot reach a shell that reads the terminal itself;
    // left in the buffer they would come back as the door's input when the
    // shell ends. They are dropped; keys not yet read go to the shell.
    while (UIKeyPressed()) UIGetKey();
    if (TDDropToDOS)
        TDDropToDOS();
    else
        dos::spawn_shell();

    dos::setdisk(drive);
    if (have_directory) dos::chdir(directory);
    UIRestore(1, 1, 25, 80, videobuffer);
    UICursorMove(row, col);
    TDClrScr();
    Repaint(videobuffer, TDAnsiColor != 0);
    TDSetColor(fore, back);
    TDPrintf(" \b");
    TDGotoXY(col, row);
}
