// A fuzz target without libFuzzer: the development builds run the targets' inputs with this instead.
//   NAME_replay FILE...                  each input once, in order (what libFuzzer does with files)
//   NAME_replay --describe FILE...       and for each, "FILE: the call it makes"
//   NAME_replay --check TABLE NAME DIR   every input in DIR described, and compared with the lines of
//                                        TABLE that begin "NAME/": each seed must make the call its line
//                                        says, and every seed, and only those, must have a line
// 64-bit directory offsets on every ABI: a 32-bit readdir without them fails on file systems whose
// offsets are 64-bit hashes (ext4 under an emulator), and would list no seed.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool run_file(const std::string& path, std::string* said) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    description.clear();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    *said = description;
    return true;
}

std::vector<std::string> seeds_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The table's lines "NAME/SEED: description" for this target, by seed.
std::map<std::string, std::string> table_lines(const std::string& table, const std::string& target) {
    std::map<std::string, std::string> lines;
    std::ifstream file(table);
    const std::string prefix = target + "/";
    for (std::string line; std::getline(file, line);) {
        const size_t colon = line.find(": ");
        if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) continue;
        lines[line.substr(prefix.size(), colon - prefix.size())] = line.substr(colon + 2);
    }
    return lines;
}

int check(const std::string& table, const std::string& target, const std::string& folder) {
    describing = true;
    std::map<std::string, std::string> expected = table_lines(table, target);
    const std::vector<std::string> seeds = seeds_in(folder);
    int wrong = 0;
    for (const std::string& seed : seeds) {
        std::string said;
        if (!run_file(folder + "/" + seed, &said)) return 1;
        const auto line = expected.find(seed);
        if (line == expected.end()) {
            std::printf("%s/%s has no line in %s; it makes: %s\n", target.c_str(), seed.c_str(), table.c_str(),
                        said.c_str());
            ++wrong;
            continue;
        }
        if (line->second != said) {
            std::printf("%s/%s should make: %s\n%*s  but makes: %s\n", target.c_str(), seed.c_str(),
                        line->second.c_str(), static_cast<int>(target.size() + seed.size() + 1), "", said.c_str());
            ++wrong;
        }
        expected.erase(line);
    }
    for (const auto& [seed, said] : expected) {
        std::printf("%s/%s is in %s but not in %s\n", target.c_str(), seed.c_str(), table.c_str(), folder.c_str());
        ++wrong;
    }
    std::printf("%zu seeds of %s, %d not as %s says\n", seeds.size(), target.c_str(), wrong, table.c_str());
    return wrong == 0 && !seeds.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 5 && std::strcmp(argv[1], "--check") == 0) return check(argv[2], argv[3], argv[4]);
    const bool describe_each = argc > 1 && std::strcmp(argv[1], "--describe") == 0;
    describing = describe_each;
    for (int i = describe_each ? 2 : 1; i < argc; ++i) {
        std::string said;
        if (!run_file(argv[i], &said)) return 1;
        if (describe_each) std::printf("%s: %s\n", argv[i], said.c_str());
    }
    return 0;
}
