// The DOS C runtime of the stand-in PC: what a DOS program gets from its
// compiler's standard library. Every layer may use it as it would use the
// standard library; the hardware interface is in pc/hw.h.
//
// - Console: dos::printf, dos::vprintf, dos::gets and dos::putch write to and
//   read from the local console (DOS CON: the BIOS teletype on the virtual
//   screen, the BIOS keyboard with echo), never to the caller's line.
// - Files: names go through the DOS name layer (drive letters, either slash,
//   letter case ignored on lookup); a "t" in the mode is text mode (CR LF
//   reads as LF, Ctrl-Z ends the file, LF writes as CR LF).
// - Time: the machine clock, which tests can replace with a manual one.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace dos {

// ---- local console (DOS CON) ----
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* fmt, va_list ap);
int putch(int c);
// Reads a line from the local keyboard with echo and Backspace editing; the
// line end is not stored. At most size - 1 characters are kept. The line
// ends early, as typed so far, when the host asks the program to end
// (end_signal()).
char* gets(char* buf, int size);
// True when the sysop's terminal is behind the console, so that a key can be
// typed on it: false on a machine wired without one (--console=none) and
// once the terminal has hung up. In a check run: whether the visit that the
// same machine options start would have one.
bool console_present();
// A text for the sysop that must not be lost (`text` as printf wrote it on
// the console just before; `logged`: the program's log holds it too). Once
// the program ends the host shows it again on the sysop's terminal, after
// putting the screen back; with no terminal it went to standard error with
// the console text, unless that is a caller's line; when nothing could show
// it and the log does not hold it, it goes to the system log.
void report_to_sysop(const char* text, bool logged);
// Why the device behind COM port `port` (1 to 4) cannot be opened, as
// "DEVICE: reason", into `text`; false when it opened, is a stream or has not
// been tried yet. In a check run: whether the visit could open it.
bool port_problem(int port, char* text, int size);
// The name of the signal by which the host asked the program to end (a hang-up
// of the terminal, a service manager stopping it, an interrupt), or null when
// none came. The host's lines read as hung up from then on.
const char* end_signal();

// ---- time ----
struct time {
    uint8_t ti_min, ti_hour, ti_hund, ti_sec;
};
void gettime(struct time* t);
void delay(unsigned ms);
// Seconds since 1 January 1970 UTC, signed 32-bit.
int32_t time(int32_t* t = nullptr);
// Local calendar time of t; the result lives in a static buffer as the
// standard library's does.
std::tm* localtime(const int32_t* t);
// Local calendar time to seconds; -1 when it does not fit in 32 bits.
int32_t mktime(std::tm* tm);
// "MM/DD/YY" and "HH:MM:SS" into buf (9 bytes).
char* _strdate(char* buf);
char* _strtime(char* buf);

// ---- the calendar of 64-bit times ----
// The program's own calendar for times past the 32-bit clock (seconds since
// 1 January 1970 UTC in 64 bits), the one every layer and tool uses: days
// from 1 January 1970 to a date of the proleptic Gregorian calendar and back,
// for any year, and the local date and time of a calendar time.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);
struct civil_date {
    int64_t year;
    int month, day; // 1-12, 1-31
};
civil_date civil_from_days(int64_t days);
// Local calendar time of t, in the host's time zone as the environment names
// it now; all zero (tm_mday 0, which no date has) when t is beyond the host's
// calendar.
std::tm local_day(int64_t t);

// ---- the pseudo-random generator: 15-bit results, 16-bit seed, the same on
// every host ----
void srand(unsigned seed);
int rand();
constexpr int kRandMax = 0x7FFF;

// ---- the operating system's random source ----
// Fills buf with size bytes from the host's getrandom (or from the stand-in
// a test has set). 0 when every byte came, -1 when the source failed.
int getrandom(void* buf, size_t size);
// Test hook: a source that fills buf with size bytes and says whether it
// could (a fixed stream, say). An empty function puts getrandom back.
using RandomSource = std::function<bool(void* buf, size_t size)>;
void set_random_source(RandomSource source);

// ---- files ----
// DOS sharing modes.
constexpr int SH_COMPAT = 0x00;
constexpr int SH_DENYRW = 0x10;
constexpr int SH_DENYWR = 0x20;
constexpr int SH_DENYRD = 0x30;
constexpr int SH_DENYNO = 0x40;

FILE* fopen(const char* name, const char* mode);
// The sharing open. On failure returns null with errno set: ENOENT for a
// missing file or path, EACCES for a sharing violation.
FILE* fsopen(const char* name, const char* mode, int shflag);
// fsopen for a file that holds callers' addresses: when the open creates
// it, it is readable by its owner only (0600), or also by its group (0640)
// in a directory with the set-group-ID bit, whose group it takes. A file
// that exists keeps its mode.
FILE* fsopen_private(const char* name, const char* mode, int shflag);
int fclose(FILE* f);
// The DOS file handle of a stream opened here (for lock and unlock).
int fileno(FILE* f);
// Byte-range lock and unlock on a handle (INT 21h function 5Ch). Never
// blocks: 0 on success, -1 when the range is held (or, for unlock, when it
// does not match a locked range exactly).
int lock(int handle, long offset, long length);
int unlock(int handle, long offset, long length);
// 0 when the file exists (mode 0), else -1.
int access(const char* name, int mode);
int remove(const char* name);
// Gives the file `existing` the second name `name`, which must not exist
// yet: 0 on success, -1 with errno set (EEXIST when `name` is taken), so
// that a file written whole under a name of its own appears at once.
int link(const char* existing, const char* name);
// Sets the length of the file open on `handle` (cutting or zero-extending
// it). 0 on success, -1 on failure.
int chsize(int handle, long size);
// The host path a DOS name refers to: an existing file or directory found
// without regard to case, else the name as given under its mapped drive.
std::string host_path(const char* name);
// Why the file system that holds directory `dir` cannot keep nodes on
// several machines from spoiling each other's files, as the rest of a
// sentence that starts with its place: "fuse.sshfs, which does not share
// locks between machines", or for GlusterFS the settings that it lacks.
// Empty for a local file system and for a network one that is not known to
// fail (docs/SYSOP.md, "Nodes on several machines").
std::string shared_fs_problem(const char* dir);
// Takes this node's place in the presence file `name` (made when missing)
// and holds it under a lock until presence_leave or the end of the process.
// A place whose node runs on this machine and has the file open, but is not
// locked as seen from here, means the locks do not reach between the nodes:
// then nothing is taken, and the reason comes back in the form
// shared_fs_problem gives. Empty otherwise, also when the file cannot be
// used at all (the contest files then say why).
std::string presence_enter(const char* name);
void presence_leave();
// `len` bytes of code page 437 text as the host's UTF-8, each byte as the
// glyph the PC shows for it, for a text file that the host's terminals show:
// a byte a terminal would act on (ESC, or 80h-9Fh, its 8-bit controls)
// never reaches one raw. The glyphs are the DOS runtime's own (pc/dos/cp437.h).
std::string host_text(const char* text, size_t len);

// The running program's process number, for names no other program uses.
long getpid();

// ---- drive and directory ----
int getdisk(); // 0 = A:, 2 = C:
void setdisk(int drive);
char* getcwd(char* buf, int size);
int chdir(const char* path);

// ---- the command interpreter ----
// Runs the sysop's own shell on the sysop's terminal and waits for it.
// Returns its exit status, or -1 when it could not be started.
int spawn_shell();

} // namespace dos
