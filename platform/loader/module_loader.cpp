/*
 * Loads a hardware module as a shared library, looks up its exported HMI record and accepts it
 * only if the tag, the open method and, when given, the id all check out. hw_module_find builds
 * the file path from folder, id and board, then hands over to hw_module_load. Devices are then
 * opened through the record's methods table, and hw_module_unload closes the library. Each failure
 * stores its reason in a per-thread message for hw_module_last_error.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Per thread, so a failure on one thread never overwrites another's message; the pointer
// hw_module_last_error returns is good until this thread's next failure.
thread_local std::string last_error;

int fail(int result, const std::string& why) {
    last_error = why;
    return result;
}

}  // namespace

int hw_module_load(const char* path, const char* expected_id, loaded_module_t* out) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(-ENOENT, dlerror());
    const auto* info = static_cast<const module_info_t*>(dlsym(library, "HMI"));
    std::string problem;
    if (info == nullptr) {
        problem = "no HMI symbol";
    } else if (info->tag != HW_MODULE_TAG) {
        problem = "bad module tag";
    } else if (info->methods == nullptr || info->methods->open == nullptr) {
        problem = "no open method";
    } else if (expected_id != nullptr && (info->id == nullptr || std::strcmp(info->id, expected_id) != 0)) {
        problem = std::string("module id is not ") + expected_id;
    }
    // On any rejection the library is closed again and *out is left untouched.
    if (!problem.empty()) {
        dlclose(library);
        return fail(-EINVAL, std::string(path) + ": " + problem);
    }
    out->library = library;
    out->info = info;
    return 0;
}

int hw_module_find(const char* hw_dir, const char* id, const char* board, loaded_module_t* out) {
    if (hw_dir == nullptr || id == nullptr || board == nullptr) return fail(-EINVAL, "no folder, id or board");
    // For example, "/hw", "copybit" and "msm" give "/hw/copybit.msm.so".
    const std::string path = std::string(hw_dir) + "/" + id + "." + board + ".so";
    if (access(path.c_str(), R_OK) != 0) return fail(-ENOENT, path + ": no such module");
    return hw_module_load(path.c_str(), id, out);
}

int hw_module_open_device(const loaded_module_t* module, const char* name, device_header_t** device) {
    // No null checks: the module must have come from a successful load.
    return module->info->methods->open(module->info, name, device);
}

void hw_module_unload(loaded_module_t* module) {
    // Clearing both fields makes a repeated call, or a call on a zero-initialised module whose
    // find failed, close nothing.
    if (module->library != nullptr) dlclose(module->library);
    module->library = nullptr;
    module->info = nullptr;
}

const char* hw_module_last_error() { return last_error.c_str(); }
