// A folder for one test (or one fuzz run) under the temporary folder, removed with everything in it when
// the object goes: also when an assertion ends the test early.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Where temporary folders go: $TMPDIR, or /tmp without it.
inline std::string temporary_root() {
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

class temp_folder_t {
public:
    // `prefix` names the folder: ROOT/PREFIX.XXXXXX. path() is empty if it could not be made.
    explicit temp_folder_t(const std::string& prefix) {
        std::string pattern = temporary_root() + "/" + prefix + ".XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~temp_folder_t() {
        if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    temp_folder_t(const temp_folder_t&) = delete;
    temp_folder_t& operator=(const temp_folder_t&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

    std::string path_;
};
