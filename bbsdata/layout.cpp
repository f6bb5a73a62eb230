// The codec over a field table (layout.h), and little-endian field access.
#include "bbsdata/layout.h"

#include <cstring>

int16_t TBGet16(const uint8_t* image, int32_t offset) {
    return int16_t(uint16_t(image[offset] | (image[offset + 1] << 8)));
}

int32_t TBGet32(const uint8_t* image, int32_t offset) {
    uint32_t v = uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8) |
                 (uint32_t(image[offset + 2]) << 16) | (uint32_t(image[offset + 3]) << 24);
    return int32_t(v);
}

void TBPut16(uint8_t* image, int32_t offset, int16_t v) {
    uint16_t u = uint16_t(v);
    image[offset] = uint8_t(u);
    image[offset + 1] = uint8_t(u >> 8);
}

void TBPut32(uint8_t* image, int32_t offset, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) image[offset + i] = uint8_t(u >> (8 * i));
}

// Numbers go through a variable of their width, so that the member is
// written and read in the host's own order whatever that is; the image is
// little-endian always.
void TBDecodeFields(const TBFIELD* fields, size_t count, void* record, const uint8_t* image) {
    for (size_t i = 0; i < count; ++i) {
        const TBFIELD& f = fields[i];
        void* at = f.Member(record);
        switch (f.Kind) {
        case TB_BYTES: std::memcpy(at, image + f.Offset, size_t(f.Size)); break;
        case TB_TEXT:
            // A text read from a file always ends in NUL in memory, whatever
            // the file held, so a damaged field can never run into the next.
            std::memcpy(at, image + f.Offset, size_t(f.Size));
            static_cast<char*>(at)[f.Size - 1] = 0;
            break;
        case TB_LE16: {
            int16_t v = TBGet16(image, f.Offset);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case TB_LE32: {
            int32_t v = TBGet32(image, f.Offset);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        }
    }
}

void TBEncodeFields(const TBFIELD* fields, size_t count, const void* record, int32_t size,
                    uint8_t* image) {
    std::memset(image, 0, size_t(size));
    // Member only finds the field; nothing of the record is changed here.
    void* r = const_cast<void*>(record);
    for (size_t i = 0; i < count; ++i) {
        const TBFIELD& f = fields[i];
        const void* at = f.Member(r);
        switch (f.Kind) {
        case TB_BYTES:
        case TB_TEXT: std::memcpy(image + f.Offset, at, size_t(f.Size)); break;
        case TB_LE16: {
            int16_t v;
            std::memcpy(&v, at, sizeof v);
            TBPut16(image, f.Offset, v);
            break;
        }
        case TB_LE32: {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            TBPut32(image, f.Offset, v);
            break;
        }
        }
    }
}
