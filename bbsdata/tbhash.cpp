#include "bbsdata/tbhash.h"

int32_t TBHashIt(const char* name) {
    int32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        int32_t v = *p;
        if (v >= 'a' && v <= 'z') v -= 'a' - 'A';
        if (v == 0xFF) v = -1;
        // C++ remainder truncates toward zero: the sign of the dividend.
        h = (h * 256 + v) % TB_INDEX_SLOTS;
    }
    return h;
}
