// The TriBBS data files read and written through DATAFILE over damaged
// files. A small TriBBS directory (the sysop and two users, one with an alias,
// three conferences, one message in conference 1) is made once; each input
// edits its files and then runs one of the layer's paths over them.
//
// Input: part 0 (up to the first 0x1E byte) is
//   byte 0   the action: 0 start-up and index lookup, 1 start-up and
//            posting, 2 the conference listing, 3 record reads on USERS.DAT
//   byte 1   a conference or record number (signed)
//   byte 2   picks the name looked up or posted to (4 and up: part 1)
//   then edits, each [op][file][offset low][offset high][count][bytes]:
//   op 0 writes the bytes at the offset (the file grows with zeros), 1 cuts
//   the file at the offset, 2 removes it. Part 1 is a name.
//
// Fatal errors go through the default TBErrorRoutine, which ends with
// exit(1); that is trapped (support.h) and every data file closed.
#include "fuzz/support.h"

#include "bbsdata/fixture.h"
#include "bbsdata/msgbase.h"
#include "bbsdata/records.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tribbs.h"
#include "pc/crt.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

const char* const kFiles[] = {
    "SYSDAT1.DAT",     "MWORK/MCONF.DAT", "MWORK/FAREA.DAT", "MWORK/USERS.DAT",
    "MWORK/USERS.IDX", "MWORK/ALIAS.IDX", "MWORK/USERS.SPM", "MWORK/USERS.SPF",
    "MWORK/M0001.HDR", "MWORK/M0001.TXT", "MWORK/M0002.HDR", "MWORK/M0002.TXT",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// Names whose index slots are at the start of the index, so the index files
// stay a few hundred bytes: "Fl Lo" and "Nk Tg" both hash to 0 (slots 1 and
// 2, one probe on), "Nl Ek" to 4, the alias "Vk Ma" to 2.
const char* const kNames[] = {"Fl Lo", "NK TG", "Vk Ma", "Nl Ek"};

// The files of the fixture directory, made on first use.
const std::map<std::string, std::string>& Base() {
    static std::map<std::string, std::string> files = [] {
        fuzz::FreshMachine();
        fuzz::ClearScratch();
        static const TBFIXTUREUSER users[] = {
            {"Fl Lo", nullptr}, {"Nk Tg", "Vk Ma"}, {"Nl Ek", nullptr}};
        TBFIXTURE fx{"Fl Lo", 3, 2, users, 3, 0};
        if (TBMakeFixture("C:\\", &fx) != 0) fuzz::Fail("cannot make the fixture");
        std::strcpy(TBNode1sMainDirectory, "C:\\");
        TBInitialize();
        int32_t number = 0;
        if (TBPostMessage(1, "Fl Lo", "Nk Tg", "Hello", "01/02/24 10:00", "Hi\r", 4, &number) !=
            TBPOST_OK)
            fuzz::Fail("cannot post the fixture's message");
        TBCloseDataFiles();
        std::map<std::string, std::string> m;
        for (const char* f : kFiles) m[f] = fuzz::ReadFile(f);
        return m;
    }();
    return files;
}

void ApplyEdits(std::map<std::string, std::string>& files, const uint8_t* p, size_t n) {
    while (n >= 5) {
        uint8_t op = p[0] % 3;
        const std::string name = kFiles[p[1] % kFileCount];
        size_t offset = size_t(p[2]) | size_t(p[3]) << 8;
        size_t count = p[4];
        p += 5;
        n -= 5;
        if (count > n) count = n;
        std::string& file = files[name];
        switch (op) {
        case 0:
            if (file.size() < offset + count) file.resize(offset + count, '\0');
            file.replace(offset, count, reinterpret_cast<const char*>(p), count);
            p += count;
            n -= count;
            break;
        case 1:
            if (offset < file.size()) file.resize(offset);
            break;
        case 2: files.erase(name); break;
        }
    }
}

FILE* Sink() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

void Reset() {
    TBCloseDataFiles();
    TBLeaveLocked = 0;
    IsShare = 0;
    TBNumberOfMessageAreas = 0;
    TBNumberOfFileAreas = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, 2);
    if (parts[0].size() < 3) return 0;
    const uint8_t* control = reinterpret_cast<const uint8_t*>(parts[0].data());
    std::map<std::string, std::string> files = Base();
    ApplyEdits(files, control + 3, parts[0].size() - 3);

    fuzz::ReusedMachine();
    fuzz::ClearScratch();
    for (const auto& [name, bytes] : files) fuzz::WriteFile(name, bytes);
    Reset();
    std::strcpy(TBNode1sMainDirectory, "C:\\");
    TBNodesMainDirectory[0] = 0;

    int8_t number = int8_t(control[1]);
    std::string given(parts[1].substr(0, 100));
    const char* name = control[2] % 8 < 4 ? kNames[control[2] % 8] : given.c_str();

    fuzz::Trapped([&] {
        switch (control[0] % 4) {
        case 0:
            TBInitialize();
            TBSearchIndices(name);
            break;
        case 1: {
            TBInitialize();
            int32_t posted = 0;
            int16_t result = TBPostMessage(number, "Fl Lo", name, "Fuzzed", nullptr,
                                           "Line\rAnother\r", 14, &posted);
            if (result == TBPOST_OK) {
                char hdr[32];
                std::snprintf(hdr, sizeof hdr, "MWORK/M%04d.HDR", number);
                std::string headers = fuzz::ReadFile(hdr);
                fuzz::Check(headers.size() >= 1024 && headers.size() % 1024 == 0,
                            "header file not whole records after a post");
                const uint8_t* last =
                    reinterpret_cast<const uint8_t*>(headers.data() + headers.size() - 1024);
                fuzz::Check(TBGet32(last, 303) == posted, "last header is not the posted one");
            }
            break;
        }
        case 2: TBInspectConference("C:\\", number, Sink()); break;
        case 3:
            TBUsers_Dat.Open();
            TBUsers_Dat.Length();
            TBUsers_Dat.CheckIt(3);
            TBUsers_Dat.Read(number);
            TBUsers_Dat.Read(1);
            break;
        }
    });
    Reset();
    return 0;
}
