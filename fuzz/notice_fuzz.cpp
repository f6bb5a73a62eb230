// The winner notice's text: ReadNoticeBody over a fuzzed message file and
// NoticeName over a fuzzed name. The input is cut at the first 0x1E byte
// (support.h) into the name and the message file (NOTICE.TXT, read in text
// mode as the door opens it).
//
// The body goes into a heap block of exactly the notice buffer's size, so
// any write past it is caught; it must be at most 200 lines, each ended by a
// carriage return, with its NUL at length - 1 (a lone carriage return
// inside a line of the file is kept, so the line count holds only for files
// without one). The name must fit its field and start with no space; it
// ends in one only when it was cut to the field.
#include "fuzz/support.h"

#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "pc/crt.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, 2);
    fuzz::ReusedMachine();
    fuzz::ClearScratch();
    IsShare = 0;

    std::string given(parts[0]);
    char name[kNoticeNameSize];
    std::memset(name, 0x55, sizeof name);
    NoticeName(name, given.c_str());
    size_t n = strnlen(name, sizeof name);
    fuzz::Check(n < sizeof name, "the name runs out of its field");
    fuzz::Check(n == 0 || name[0] != ' ', "the name keeps a leading space");
    fuzz::Check(n == 0 || name[n - 1] != ' ' || n == sizeof name - 1,
                "the name keeps a trailing space");

    // The rest of the input after the first separator is the file, separators and all.
    std::string file = parts.size() > 1 && parts[1].data()
                           ? std::string(reinterpret_cast<const char*>(data) + parts[0].size() + 1,
                                         size - parts[0].size() - 1)
                           : std::string();
    fuzz::WriteFile("NOTICE.TXT", file);
    FILE* f = fsopen("NOTICE.TXT", "rt", dos::SH_DENYWR);
    fuzz::Check(f != nullptr, "cannot open the message file");
    std::unique_ptr<char[]> body(new char[kNoticeBufferSize]);
    int32_t length = ReadNoticeBody(f, body.get());
    dos::fclose(f);

    fuzz::Check(length >= 1 && length <= kNoticeBufferSize, "body length out of range");
    fuzz::Check(body[size_t(length) - 1] == 0, "the body does not end in its NUL");
    int lines = 0;
    for (int32_t i = 0; i < length - 1; ++i) {
        fuzz::Check(body[size_t(i)] != 0, "a NUL inside the body");
        if (body[size_t(i)] == '\r') ++lines;
    }
    bool lone_cr = false;
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n')) lone_cr = true;
    fuzz::Check(lone_cr || lines <= kNoticeMaxLines, "more lines than the notice takes");
    fuzz::Check(length == 1 || body[size_t(length) - 2] == '\r', "the last line is not ended");
    return 0;
}
