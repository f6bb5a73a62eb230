// The curses library behind a sysop's terminal, loaded the first time one
// opens. A door on a caller's line with no terminal (the common case on a
// BBS) neither maps the library nor resolves its symbols at start-up.
#pragma once

#define NCURSES_NOMACROS // every call below is a real function of the library
#include <curses.h>

#include <string>

namespace pc {

struct Curses {
    decltype(&::newterm) newterm;
    decltype(&::set_term) set_term;
    decltype(&::delscreen) delscreen;
    decltype(&::endwin) endwin;
    decltype(&::raw) raw;
    decltype(&::noecho) noecho;
    decltype(&::nonl) nonl;
    decltype(&::intrflush) intrflush;
    decltype(&::keypad) keypad;
    decltype(&::meta) meta;
    decltype(&::nodelay) nodelay;
    decltype(&::scrollok) scrollok;
    decltype(&::set_escdelay) set_escdelay;
    decltype(&::typeahead) typeahead;
    decltype(&::has_colors) has_colors;
    decltype(&::start_color) start_color;
    decltype(&::init_pair) init_pair;
    decltype(&::setcchar) setcchar;
    decltype(&::wadd_wchnstr) wadd_wchnstr;
    decltype(&::curs_set) curs_set;
    decltype(&::wmove) wmove;
    decltype(&::wrefresh) wrefresh;
    decltype(&::wget_wch) wget_wch;
    decltype(&::clearok) clearok;
    decltype(&::beep) beep;
    decltype(&::def_prog_mode) def_prog_mode;
    decltype(&::reset_prog_mode) reset_prog_mode;
    // The library's variables of the current screen.
    WINDOW** stdscr;
    WINDOW** curscr;
    int* colours;
    int* colour_pairs;
};

// The library, loaded on the first call and kept for the process; null with
// `error` set when it cannot be loaded.
const Curses* LoadCurses(std::string& error);

} // namespace pc
