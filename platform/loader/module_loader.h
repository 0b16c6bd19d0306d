// Development stand-in for the platform's hardware-module loader: finds a module file by id and board,
// loads it, binds its exported HMI record and opens devices through it, as the platform does on the phone.
#pragma once

#include "hwmodule/hwmodule.h"

struct loaded_module_t {
    void* library;
    const module_info_t* info;
};

// 0 on success; -ENOENT when the file cannot be loaded, -EINVAL when it exports no valid HMI record
// or its id differs from expected_id (when one is given).
int hw_module_load(const char* path, const char* expected_id, loaded_module_t* out);

// Loads the module the platform would take for `id` on `board`: HW_DIR/<id>.<board>.so, with the id
// checked against its record. -ENOENT when there is no such file.
int hw_module_find(const char* hw_dir, const char* id, const char* board, loaded_module_t* out);

// The module's own open, reached through its methods table.
int hw_module_open_device(const loaded_module_t* module, const char* name, device_header_t** device);

void hw_module_unload(loaded_module_t* module);

// Last loader error text, for messages.
const char* hw_module_last_error();
