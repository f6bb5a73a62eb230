// Shared set-up for the TriBBS data tests: a fresh machine, a scratch
// directory laid out by the fixture maker, and the layer's globals reset.
#pragma once

#include "bbsdata/fixture.h"
#include "bbsdata/msgbase.h"
#include "bbsdata/tbhash.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tribbs.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tbtest {

inline std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Record n (1-based) of a file as raw bytes; empty when the file is shorter.
inline std::vector<uint8_t> record(const std::string& path, int32_t size, int32_t n) {
    std::vector<uint8_t> all = slurp(path);
    size_t at = size_t(n - 1) * size_t(size);
    if (all.size() < at + size_t(size)) return {};
    return std::vector<uint8_t>(all.begin() + long(at), all.begin() + long(at + size_t(size)));
}

inline std::string text_at(const std::vector<uint8_t>& image, int32_t offset) {
    return std::string(reinterpret_cast<const char*>(image.data() + offset));
}

// The local console goes to stderr, so death tests can match the messages
// of the default error routine.
inline void install_machine() {
    pc::Machine& m = pc::install_test_machine();
    m.console_echo = [](uint8_t c) { std::fputc(c, stderr); };
}

class TriBBSTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_machine();
        TBCloseDataFiles();
        IsShare = 0;
        TBLeaveLocked = 0;
        TBNumberOfMessageAreas = 0;
        TBNumberOfFileAreas = 0;
        dir = scratch_.path();
        std::snprintf(TBNode1sMainDirectory, sizeof TBNode1sMainDirectory, "%s", dir.c_str());
        TBNodesMainDirectory[0] = 0;
    }
    void TearDown() override {
        TBCloseDataFiles();
        TBLeaveLocked = 0;
    }

    // The sysop, two users (one with an alias) and three conferences.
    void make(int32_t index_slots = 0, int16_t conferences = 3) {
        static const TBFIXTUREUSER users[] = {
            {"John Smith", "Johnny"},
            {"Mary Ann", nullptr},
            {"Sysop Sam", nullptr},
        };
        TBFIXTURE fx{"Sysop Sam", conferences, 2, users, 3, index_slots};
        ASSERT_EQ(TBMakeFixture(dir.c_str(), &fx), 0);
    }

    std::string path(const char* rel) const { return dir + "/" + rel; }

    testsupport::ScratchDir scratch_;
    std::string dir;
};

} // namespace tbtest
