// How the tools show stored bytes (tools/lib/visible.h).
#include "tools/lib/visible.h"

#include "pc/crt.h"

namespace tools {

void AppendVisible(std::string& out, uint8_t b) {
    if (b == 0) {
        out += "\\0";
    } else {
        const char c = char(b);
        out += dos::host_text(&c, 1);
    }
}

std::string Visible(std::string_view bytes) {
    std::string out;
    // Only a lower bound: a glyph outside ASCII takes more than one byte in UTF-8.
    out.reserve(bytes.size());
    for (char c : bytes) AppendVisible(out, uint8_t(c));
    return out;
}

// Each input byte is replaced once, so the & of an added reference is not escaped again.
std::string HtmlText(std::string_view bytes) {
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

bool IsControlByte(uint8_t b) {
    return b < 0x20 || b == 0x7F;
}

std::string Cp437Unit(uint8_t b) {
    if (!IsControlByte(b)) return std::string(1, char(b));
    // Adding 0x40 turns ESC, 0x1B, into 0x5B, which is [. 0x7F would land on 0xBF, so it gets ?
    // instead.
    return std::string{'^', b == 0x7F ? '?' : char(b + 0x40)};
}

std::string VisibleCp437(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += Cp437Unit(uint8_t(c));
    return out;
}

// The stream owns the Filter and frees it on close; `out` is flushed but stays open for its owner.
FILE* OpenVisibleStream(FILE* out) {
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
            // Buffering may split CR LF between two calls, so a CR waits here for the next byte.
            // In CR CR LF the first CR becomes a glyph and the second passes with the LF.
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
        // The whole chunk is reported as taken; a failed write shows in the error flag of `out`,
        // which close turns into EOF.
        return ssize_t(size);
    };
    io.close = [](void* cookie) -> int {
        Filter* f = static_cast<Filter*>(cookie);
        // A CR that ended the output has no LF to come, so it is shown as a glyph.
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
    // Without a stream the close callback never runs, so the filter is freed here.
    if (!stream) delete filter;
    return stream;
}

} // namespace tools
