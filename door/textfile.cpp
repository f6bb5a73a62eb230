// Text files the sysop writes with an editor of today: one that saves UTF-8
// may begin the file with a byte-order mark, which is no part of the first
// line. And the configuration file as start-up reads it: whole, once.
#include "door/td.h"

#include "pc/crt.h"

#include <cstdio>
#include <cstring>
#include <string>

bool TDSkipByteOrderMark(FILE* file) {
    unsigned char mark[3];
    if (std::fread(mark, 1, 3, file) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return true;
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return false;
}

namespace {

// The copy of the configuration file: whose it is, its text and how far the
// lines have been taken.
bool config_held = false;
char config_path[256];
std::string config_text;
size_t config_at = 0;

} // namespace

bool TDConfigTextRead(const char* path, FILE* file) {
    TDConfigTextRelease();
    if (!file) return false;
    // A text stream reads a byte at a time above its own read-ahead; read in
    // one piece and at once closed, it may take a buffer (one of its own: an
    // unbuffered stream keeps its one-byte buffer otherwise).
    char buffer[4096];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) config_text.append(block, n);
    bool whole = !std::ferror(file);
    dos::fclose(file);
    if (!whole) {
        config_text.clear();
        return false;
    }
    std::snprintf(config_path, sizeof config_path, "%s", path);
    config_held = true;
    return true;
}

bool TDConfigTextHeld(const char* path) {
    if (!config_held || std::strcmp(config_path, path) != 0) return false;
    config_at = 0;
    return true;
}

char* TDConfigTextLine(char* s, int size) {
    if (!config_held || size < 1 || config_at >= config_text.size()) return nullptr;
    size_t n = 0;
    while (n + 1 < size_t(size) && config_at < config_text.size()) {
        char c = config_text[config_at++];
        s[n++] = c;
        if (c == '\n') break;
    }
    s[n] = 0;
    return s;
}

bool TDConfigTextByteOrderMark() {
    if (config_held && config_at == 0 && config_text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        config_at = 3;
        return true;
    }
    return false;
}

void TDConfigTextRelease() {
    config_held = false;
    config_path[0] = 0;
    config_text.clear();
    config_text.shrink_to_fit();
    config_at = 0;
}
