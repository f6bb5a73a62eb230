// Door input: keys from the caller and the sysop, with the carrier, idle and
// time limits that end the call.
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

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kIdleIntervalSeconds = 60;
constexpr int16_t kIdleIntervals = 3;

// Seconds since midnight from the DOS clock.
int32_t Now() {
    struct dos::time t;
    dos::gettime(&t);
    return int32_t(t.ti_hour) * 3600 + int32_t(t.ti_min) * 60 + t.ti_sec;
}

// Seconds from `from` to `to`; a run is taken to pass midnight at most once.
int32_t Elapsed(int32_t from, int32_t to) {
    return to >= from ? to - from : to - from + kSecondsPerDay;
}

bool Remote() {
    return TDBaudRate != 0;
}

[[noreturn]] void EndCall(const char* text, const char* event) {
    TDLog("%s", event);
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("%s", text);
    dos::delay(1000); // lets the text leave the serial port
    EndOfCall();
}

const char kIdleExpired[] = "\nKeyboard input time has expired!\n";
const char kIdleEvent[] = "idle limit: no key for three minutes";
const char kTimeExpired[] = "\nSorry, your time has expired!\n";
const char kTimeEvent[] = "time limit: the caller's time is used up";

// Milliseconds until the DOS clock's second count reaches `second` (seconds
// since midnight), at least 1.
int32_t MsUntil(int32_t second) {
    struct dos::time t;
    dos::gettime(&t);
    int32_t now = int32_t(t.ti_hour) * 3600 + int32_t(t.ti_min) * 60 + t.ti_sec;
    int32_t ms = Elapsed(now, second % kSecondsPerDay) * 1000 - int32_t(t.ti_hund) * 10;
    return ms < 1 ? 1 : ms;
}

// How long a wait may sleep before a limit needs a look: the end of the
// current idle interval (begun at `idle_start`) or the next minute of the
// time on, whichever comes first.
int32_t NextLimitMs(int32_t idle_start) {
    int32_t start = int32_t(timeonh) * 3600 + int32_t(timeonm) * 60 + timeons;
    int32_t idle_ms = MsUntil(idle_start + kIdleIntervalSeconds + 1);
    int32_t minute_ms = MsUntil(start + (int32_t(TDTimeOn()) + 1) * 60);
    return idle_ms < minute_ms ? idle_ms : minute_ms;
}

// The idle count of a hold, which runs as that of a wait for a key.
int32_t held_idle_start;
int16_t held_idle;

// The end of a call whose output is held: what is queued for the caller is
// thrown away first, so that the text (shown locally) and the exit do not
// wait on the line.
[[noreturn]] void EndHeldCall(const char* text, const char* event) {
    TDCommPurge();
    EndCall(text, event);
}

// Hundredths of a second since midnight from the DOS clock.
int32_t NowHundredths() {
    struct dos::time t;
    dos::gettime(&t);
    return (int32_t(t.ti_hour) * 3600 + int32_t(t.ti_min) * 60 + t.ti_sec) * 100 + t.ti_hund;
}

// The bytes of one escape sequence come together; a byte that has not come
// this long after the one before it belongs to no sequence.
constexpr int32_t kSequenceGapHundredths = 30;

// The next key of an escape sequence, or -1 when none comes in time.
int16_t SequenceKey() {
    int32_t start = NowHundredths();
    while (!TDKeyPressed()) {
        int32_t now = NowHundredths();
        int32_t gone = now >= start ? now - start : now - start + kSecondsPerDay * 100;
        if (gone > kSequenceGapHundredths) return -1;
        timeslice_for((kSequenceGapHundredths + 1 - gone) * 10);
    }
    return TDGetch();
}

// What SkipSequence returns when nothing came after the ESC: a lone ESC.
constexpr int16_t kNothingAfterEscape = -2;

// Swallows the rest of an escape sequence whose ESC has been read: ESC [
// with its parameter and intermediate bytes up to a final byte, ESC O and
// one byte, or ESC and one byte (with any intermediates). A byte that fits
// no sequence ends it and is handed back; -1 when nothing is left over.
int16_t SkipSequence() {
    int16_t k = SequenceKey();
    if (k < 0) return kNothingAfterEscape;
    if (k == TDKeyEscape) return k; // a lone ESC, and another sequence begins
    if (k == '[') {
        for (;;) {
            k = SequenceKey();
            if (k >= 0x20 && k <= 0x3F) continue; // parameters and intermediates
            return k >= 0x40 && k <= 0x7E ? -1 : k;
        }
    }
    if (k == 'O') k = SequenceKey();
    while (k >= 0x20 && k <= 0x2F) k = SequenceKey(); // intermediates
    return k >= 0x30 && k <= 0x7E ? -1 : k;
}

// The next key that means something on an edited line (EditKey). Other
// control bytes, escape sequences and local keys without a character are
// neither echoed nor stored.
int16_t LineKey() {
    for (;;) {
        int16_t k = EditKey(TDGetch());
        if (k >= 0) return k;
    }
}

} // namespace

void ResetInputState() {
    held_idle_start = 0;
    held_idle = 0;
}

int16_t EditKey(int16_t k, bool lone_escape) {
    // A byte that ends no sequence is handed back and judged in turn; it may
    // be the ESC of another.
    while (k == TDKeyEscape) {
        k = SkipSequence();
        if (k == kNothingAfterEscape) return lone_escape ? TDKeyEscape : -1;
    }
    if (k == TDKeyEnter || k == TDKeyBackspace) return k;
    if (k == TDKeyDel) return TDKeyBackspace;
    if ((k >= 32 && k <= 126) || (k >= 128 && k <= 255)) return k;
    return -1;
}

int32_t HeldLineWatch(int16_t first) {
    int32_t now = Now();
    if (first) {
        held_idle_start = now;
        held_idle = 0;
    }
    if (Elapsed(held_idle_start, now) > kIdleIntervalSeconds) {
        PaintStatusLine();
        held_idle_start = now;
        if (++held_idle >= kIdleIntervals) EndHeldCall(kIdleExpired, kIdleEvent);
    }
    if (TDTimeLeft() < 1) EndHeldCall(kTimeExpired, kTimeEvent);
    return NextLimitMs(held_idle_start);
}

int16_t TDTimeOn() {
    int32_t start = int32_t(timeonh) * 3600 + int32_t(timeonm) * 60 + timeons;
    return int16_t(Elapsed(start, Now()) / 60);
}

int16_t TDTimeLeft() {
    return int16_t(TDMinutesLeft - TDTimeOn());
}

int16_t TDGetch() {
    for (;;) {
        int32_t idle_start = Now();
        PaintStatusLine();
        if (CallHungUp()) HangUp("");
        int16_t idle = 0;
        while (!UIKeyPressed() && !(Remote() && TDCommKeyPressed())) {
            if (CallHungUp()) HangUp("");
            int32_t now = Now();
            if (Elapsed(idle_start, now) > kIdleIntervalSeconds) {
                PaintStatusLine();
                idle_start = now;
                if (++idle >= kIdleIntervals) EndCall(kIdleExpired, kIdleEvent);
            }
            if (TDTimeLeft() < 1) EndCall(kTimeExpired, kTimeEvent);
            // Nothing to do before a key, a byte, a hang-up or the next
            // limit: the wait sleeps until then.
            timeslice_for(NextLimitMs(idle_start));
        }
        if (UIKeyPressed()) {
            uint16_t key = GetLocalKey();
            if (key != 0) return int16_t(key);
            continue; // a hot key, dealt with: wait again with a fresh idle count
        }
        return TDCommGetch();
    }
}

char* TDGets(char* s, int16_t max) {
    if (max < 1) return s; // no room even for the terminator
    s[0] = 0;
    for (;;) {
        int16_t key = LineKey();
        if (key == TDKeyBackspace) {
            size_t len = std::strlen(s);
            if (len > 0) {
                s[len - 1] = 0;
                TDPrintf("\b \b");
            }
        } else if (key == TDKeyEnter) {
            TDPutch(10);
            return s;
        } else if (std::strlen(s) < size_t(max - 1)) {
            StrChar(s, char(key & 0xFF));
            TDPutch(key);
        }
    }
}

int16_t TDKeyPressed() {
    if (UIKeyPressed()) return 1;
    if (Remote()) return TDCommKeyPressed() ? 1 : 0;
    return 0;
}
