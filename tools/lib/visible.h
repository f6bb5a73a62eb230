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
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tools {

// Appends byte `b` as the tools show it in UTF-8: its CP437 glyph, NUL
// (never part of a stored text) as the escape \0.
void AppendVisible(std::string& out, uint8_t b);

// `bytes` as UTF-8, each byte its CP437 glyph.
std::string Visible(std::string_view bytes);

// `bytes` as UTF-8 text of an HTML page: Visible, with & < > " ' as
// character references.
std::string HtmlText(std::string_view bytes);

// Whether CP437 byte `b` acts on a terminal instead of showing a glyph.
bool IsControlByte(uint8_t b);

// The unit of stored byte `b` as a CP437 terminal shows it: a control byte as
// its caret escape (two columns), any other byte as itself (one column).
std::string Cp437Unit(uint8_t b);

// `bytes` for a CP437 terminal: control bytes as caret escapes.
std::string VisibleCp437(std::string_view bytes);

// A stream for a tool's whole output: what is written to it goes to `out`
// as Visible does it, except the line ends the tool writes itself (LF, and
// CR LF), which pass as they are. A stored byte that is a line end cannot be
// told from the tool's own and passes too; every other control byte, a lone
// CR among them, is shown as its glyph. Close it with std::fclose, which
// flushes `out`; null when the stream cannot be made.
FILE* OpenVisibleStream(FILE* out);

} // namespace tools
