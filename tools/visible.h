// How the tools (rtreport, rtcheck, tribbs_list) show the bytes they read
// from the door's files: never raw, so that no stored byte can act on the
// sysop's terminal or on the caller's.
//
// A stored name or message is CP437 text as the door and the BBS keep it, and
// may hold any byte but NUL: a drop file or a caller can put ESC or BEL in a
// name, and a message text may carry ANSI colour. The tools' own output is
// UTF-8, and in it every byte is shown as its CP437 glyph: ESC as ←, BEL as •,
// 0x7F as ⌂, 0x9B as ¢, and so on; printable ASCII stays itself. The bulletin
// for callers (rtreport --ansi) is CP437 itself: there a control byte is
// written as a caret escape (^[ for ESC, ^G for BEL, ^? for 0x7F) and every
// other byte as it is.
//
// Header only: every file of tools/ is a program of its own.
#pragma once

#include "pc/cp437.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tools {

// Appends byte `b` as the tools show it in UTF-8: its CP437 glyph, NUL
// (never part of a stored text) as the escape \0.
inline void AppendVisible(std::string& out, uint8_t b) {
    if (b == 0)
        out += "\\0";
    else
        pc::append_cp437(out, b);
}

// `bytes` as UTF-8, each byte its CP437 glyph.
inline std::string Visible(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) AppendVisible(out, uint8_t(c));
    return out;
}

// `bytes` as UTF-8 text of an HTML page: Visible, with & < > " ' as
// character references.
inline std::string HtmlText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: AppendVisible(out, uint8_t(c));
        }
    }
    return out;
}

// Whether CP437 byte `b` acts on a terminal instead of showing a glyph.
inline bool IsControlByte(uint8_t b) {
    return b < 0x20 || b == 0x7F;
}

// The units of `bytes` as a CP437 terminal shows them, one string per
// stored byte: a control byte as its caret escape (two columns), any other
// byte as itself (one column).
inline std::string Cp437Unit(uint8_t b) {
    if (!IsControlByte(b)) return std::string(1, char(b));
    return std::string{'^', b == 0x7F ? '?' : char(b + 0x40)};
}

// `bytes` for a CP437 terminal: control bytes as caret escapes.
inline std::string VisibleCp437(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += Cp437Unit(uint8_t(c));
    return out;
}

// A stream for a tool's whole output: what is written to it goes to `out`
// as Visible does it, except the line ends the tool writes itself (LF, and
// CR LF), which pass as they are. A stored byte that is a line end cannot be
// told from the tool's own and passes too; every other control byte, a lone
// CR among them, is shown as its glyph. Close it with std::fclose, which
// flushes `out`; null when the stream cannot be made.
inline FILE* OpenVisibleStream(FILE* out) {
    struct Filter {
        FILE* out;
        bool cr = false; // a CR whose next byte is not known yet
        void put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }
    };
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
        Filter& f = *static_cast<Filter*>(cookie);
        std::string text;
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = uint8_t(buf[i]);
            if (f.cr) {
                f.cr = false;
                if (b == '\n') {
                    text += "\r\n";
                    continue;
                }
                AppendVisible(text, '\r');
            }
            if (b == '\r')
                f.cr = true;
            else if (b == '\n')
                text += '\n';
            else
                AppendVisible(text, b);
        }
        f.put(text);
        return ssize_t(size);
    };
    io.close = [](void* cookie) -> int {
        Filter* f = static_cast<Filter*>(cookie);
        if (f->cr) {
            std::string text;
            AppendVisible(text, '\r');
            f->put(text);
        }
        int rc = std::fflush(f->out) == 0 && !std::ferror(f->out) ? 0 : EOF;
        delete f;
        return rc;
    };
    Filter* filter = new Filter{out};
    FILE* stream = fopencookie(filter, "w", io);
    if (!stream) delete filter;
    return stream;
}

} // namespace tools
