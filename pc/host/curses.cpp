/*
 * Fills one table of pointers to curses functions and variables from the shared library at run
 * time. LoadCurses opens the library on its first call, has ResolveAll look up each entry under
 * its own name, and keeps the outcome for the life of the process. A library that lacks even one
 * entry counts as a failure, so a caller gets either a complete table or null.
 */
#include "host/curses.h"

#include <dlfcn.h>

namespace pc {

namespace {

// The run-time name of the wide-character library the build compiled
// against (the package depends on it).
constexpr const char* kLibrary = "libncursesw.so.6";

template <typename T> bool Resolve(void* lib, const char* name, T& to) {
    to = reinterpret_cast<T>(dlsym(lib, name));
    return to != nullptr;
}

bool ResolveAll(void* lib, Curses& c) {
    bool ok = true;
// The lookup stands to the left of &&, so it still runs after an earlier one has failed, and one
// miss keeps ok false to the end.
#define RESOLVE(name) ok = Resolve(lib, #name, c.name) && ok
    RESOLVE(newterm);
    RESOLVE(set_term);
    RESOLVE(delscreen);
    RESOLVE(endwin);
    RESOLVE(raw);
    RESOLVE(noecho);
    RESOLVE(nonl);
    RESOLVE(intrflush);
    RESOLVE(keypad);
    RESOLVE(meta);
    RESOLVE(nodelay);
    RESOLVE(scrollok);
    RESOLVE(set_escdelay);
    RESOLVE(typeahead);
    RESOLVE(has_colors);
    RESOLVE(start_color);
    RESOLVE(init_pair);
    RESOLVE(setcchar);
    RESOLVE(wadd_wchnstr);
    RESOLVE(curs_set);
    RESOLVE(wmove);
    RESOLVE(wrefresh);
    RESOLVE(wget_wch);
    RESOLVE(clearok);
    RESOLVE(beep);
    RESOLVE(def_prog_mode);
    RESOLVE(reset_prog_mode);
    // For a variable dlsym gives its address, hence the extra pointer level in the table: reading
    // through it yields the current value, not a copy from load time.
    RESOLVE(stdscr);
    RESOLVE(curscr);
#undef RESOLVE
    ok = Resolve(lib, "COLORS", c.colours) && ok;
    ok = Resolve(lib, "COLOR_PAIRS", c.colour_pairs) && ok;
    return ok;
}

} // namespace

const Curses* LoadCurses(std::string& error) {
    static Curses curses;
    static std::string failure;
    // A static initialiser runs once, so a failure is final: later calls return null with the same
    // stored message and do not try again.
    static const bool loaded = [] {
        void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            failure = std::string("cannot draw on the console: ") + (why ? why : kLibrary);
            return false;
        }
        if (!ResolveAll(lib, curses)) {
            failure = std::string("cannot draw on the console: ") + kLibrary + " lacks a function";
            dlclose(lib);
            return false;
        }
        return true; // kept loaded for the process
    }();
    if (!loaded) error = failure;
    return loaded ? &curses : nullptr;
}

} // namespace pc
