// Records shared by the hardware modules and the platform's module loader.
// Both sides see these byte for byte: 32-bit little-endian ARM, 4-byte pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#define HW_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// 'H','W','M','T' and 'H','W','D','T', first character in the most significant byte.
constexpr uint32_t HW_MODULE_TAG = 0x48574D54;
constexpr uint32_t HW_DEVICE_TAG = 0x48574454;

struct module_info_t;
struct device_header_t;

struct module_methods_t {
    int32_t (*open)(const module_info_t* module, const char* name, device_header_t** device);
};

struct module_info_t {
    uint32_t tag;
    uint16_t version_major;
    uint16_t version_minor;
    const char* id;
    const char* name;
    const char* author;
    const module_methods_t* methods;
    void* loader_handle;
    uint32_t reserved[25];
};

struct device_header_t {
    uint32_t tag;
    uint32_t version;
    const module_info_t* module;
    uint32_t reserved[12];
    int32_t (*close)(device_header_t* device);
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(module_info_t) == 128);
static_assert(offsetof(module_info_t, version_major) == 4);
static_assert(offsetof(module_info_t, version_minor) == 6);
static_assert(offsetof(module_info_t, id) == 8);
static_assert(offsetof(module_info_t, name) == 12);
static_assert(offsetof(module_info_t, author) == 16);
static_assert(offsetof(module_info_t, methods) == 20);
static_assert(offsetof(module_info_t, loader_handle) == 24);
static_assert(offsetof(module_info_t, reserved) == 28);

static_assert(sizeof(device_header_t) == 64);
static_assert(offsetof(device_header_t, version) == 4);
static_assert(offsetof(device_header_t, module) == 8);
static_assert(offsetof(device_header_t, reserved) == 12);
static_assert(offsetof(device_header_t, close) == 60);
#endif
