// Reads the TCOEF data files next to the tests (tests/mpeg4/data/): tab
// separated rows of last, run, level and code by [section]; '#' starts a
// comment line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mpeg4test {

struct TcoefDataRow {
    std::string last, run, level, code;
};

inline std::map<std::string, std::vector<TcoefDataRow>> readTcoefDataFile(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "data" / name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::map<std::string, std::vector<TcoefDataRow>> sections;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        f.resize(4);
        sections[section].push_back({f[0], f[1], f[2], f[3]});
    }
    return sections;
}

}  // namespace mpeg4test
