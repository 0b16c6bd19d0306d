// A library to preload into a child process, by a path the dynamic loader can take.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

// The dynamic loader splits LD_PRELOAD at spaces and colons, so a library in a clone whose folder's name
// holds one cannot be preloaded by its path: it is preloaded through a link from a folder whose path
// holds neither, `folder` where it qualifies, else one made for it in /tmp (removed with this object).
class preloadable_t {
public:
    preloadable_t(const char* library, const std::string& folder) : path_(library) {
        if (!needs_link(path_)) return;
        std::string home = folder;
        if (needs_link(home)) {
            std::string pattern = "/tmp/orvane-preload.XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) return;
            home = made_ = pattern;
        }
        link_ = home + "/" + path_.substr(path_.rfind('/') + 1);
        if (symlink(path_.c_str(), link_.c_str()) == 0) path_ = link_;
    }
    ~preloadable_t() {
        if (!link_.empty()) unlink(link_.c_str());
        if (!made_.empty()) rmdir(made_.c_str());
    }
    preloadable_t(const preloadable_t&) = delete;
    preloadable_t& operator=(const preloadable_t&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    static bool needs_link(const std::string& path) { return path.find_first_of(" :") != std::string::npos; }

    std::string path_, link_, made_;
};
