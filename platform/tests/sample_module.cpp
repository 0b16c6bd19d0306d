// A hardware module of the platform's own, for the loader's tests: id SAMPLE_ID, tag SAMPLE_TAG, one
// device named "only".
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hwmodule/hwmodule.h"

namespace {

int32_t close_device(device_header_t* device) {
    std::free(device);
    return 0;
}

int32_t open_device(const module_info_t* module, const char* name, device_header_t** device) {
    if (name == nullptr || std::strcmp(name, "only") != 0) return -EINVAL;
    auto* header = static_cast<device_header_t*>(std::calloc(1, sizeof(device_header_t)));
    if (header == nullptr) return -ENOMEM;
    header->tag = HW_DEVICE_TAG;
    header->module = module;
    header->close = close_device;
    *device = header;
    return 0;
}

const module_methods_t methods = {open_device};

}  // namespace

HW_MODULE_EXPORT const module_info_t HMI = {SAMPLE_TAG, 1,        0,       SAMPLE_ID, "Sample module",
                                            "Orvane",   &methods, nullptr, {}};
