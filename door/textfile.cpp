// Text files the sysop writes with an editor of today: one that saves UTF-8
// may begin the file with a byte-order mark, which is no part of the first
// line.
#include "door/td.h"

#include <cstdio>

bool TDSkipByteOrderMark(FILE* file) {
    unsigned char mark[3];
    if (std::fread(mark, 1, 3, file) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return true;
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return false;
}
