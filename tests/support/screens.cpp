// What the caller sees against what the sysop sees, cell by cell.
#include "tests/support/screens.h"

#include <sstream>

namespace testsupport {

namespace {

// Replays both sides through a CallerScreen into a Picture and compares the two cell by cell.
// CallerPicture() starts from the bytes received, SysopPicture() from a tmux capture, and
// Compare() reports on both. Screen rows, columns and cursors count from 1, the stored cells from
// 0.
Picture PictureOf(const CallerScreen& s, int rows, int cols) {
    Picture p;
    for (int r = 1; r <= rows; ++r) {
        p.cells.emplace_back();
        for (int c = 1; c <= cols; ++c) p.cells.back().push_back(s.cell(r, c));
    }
    p.row = s.cursor_row();
    p.col = s.cursor_col();
    return p;
}

bool Blank(const CallerScreen::Cell& c) {
    return c.ch.empty() || c.ch == " ";
}

bool Same(const CallerScreen::Cell& a, const CallerScreen::Cell& b) {
    // Text colour and blinking do not count on blanks: a space in 7/0 equals an empty cell in 2/0,
    // but not a space in 7/1.
    if (a.bg != b.bg || Blank(a) != Blank(b)) return false;
    return Blank(a) || (a.ch == b.ch && a.fg == b.fg && a.blink == b.blink);
}

std::string Describe(const CallerScreen::Cell& c) {
    return "'" + c.ch + "' " + std::to_string(c.fg) + "/" + std::to_string(c.bg) +
           (c.blink ? " blinking" : "");
}

std::string RowText(const Picture& p, int row) {
    std::string s;
    for (const auto& c : p.cells[row - 1]) s += c.ch.empty() ? " " : c.ch;
    return s;
}

} // namespace

Picture CallerPicture(std::string_view received, std::string_view before, Emulation emulation,
                      bool raw_utf8) {
    CallerScreen s(24, 80, emulation);
    // The earlier bytes go in before raw_utf8 is set, so they are read as CP437 whatever the
    // caller asks for.
    s.feed(before);
    s.set_raw_utf8(raw_utf8);
    s.feed(received);
    return PictureOf(s, 24, 80);
}

Picture SysopPicture(const TmuxSession& tmux) {
    CallerScreen s(25, 80, Emulation::Vt);
    std::istringstream in(tmux.screen_with_colours());
    std::string line, text;
    // The line break goes between rows only; one after row 25 would scroll row 1 off the screen.
    for (int r = 1; r <= 25 && std::getline(in, line); ++r) text += (r > 1 ? "\r\n" : "") + line;
    s.feed_utf8(text);
    Picture p = PictureOf(s, 25, 80);
    // The replay leaves the cursor behind the last text, so the place comes from tmux. 0,0 matches
    // no real cursor.
    if (!tmux.cursor(p.row, p.col)) p.row = p.col = 0;
    return p;
}

// `rows` must fit both pictures: CallerPicture() has 24 rows, SysopPicture() 25.
Comparison Compare(const Picture& caller, const Picture& sysop, int rows) {
    Comparison out;
    std::string map;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const auto& a = caller.cells[r - 1][c - 1];
            const auto& b = sysop.cells[r - 1][c - 1];
            bool same = Same(a, b);
            map += same ? '.' : 'X';
            if (same) continue;
            if (out.differing++ == 0)
                out.first = "row " + std::to_string(r) + " column " + std::to_string(c) +
                            ": the caller sees " + Describe(a) + ", the sysop " + Describe(b);
        }
        map += '\n';
    }
    out.cursor_same = caller.row == sysop.row && caller.col == sysop.col;
    std::ostringstream rep;
    rep << out.differing << " cells of rows 1 to " << rows << " differ";
    if (out.differing) rep << "; first at " << out.first;
    rep << "\ncursor: the caller's at " << caller.row << "," << caller.col << ", the sysop's at "
        << sysop.row << "," << sysop.col << "\n--- caller ---\n";
    for (int r = 1; r <= rows; ++r) rep << RowText(caller, r) << "|\n";
    rep << "--- sysop ---\n";
    for (int r = 1; r <= rows; ++r) rep << RowText(sysop, r) << "|\n";
    rep << "--- differing cells ---\n" << map;
    out.report = rep.str();
    return out;
}

} // namespace testsupport
