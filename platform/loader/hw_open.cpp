// hw_open HW_DIR BOARD ID DEVICE...: finds module ID for BOARD in HW_DIR as the platform does, opens each
// DEVICE on it and closes it again, on the simulated kernel. Status 0 when every device opened.
#include <cstdio>
#include <cstring>

#include "module_loader.h"
#include "platform/simkernel/simkernel.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: hw_open HW_DIR BOARD ID DEVICE...\n");
        return 2;
    }
    simkernel::boot();
    loaded_module_t module{};
    int status = 0;
    if (const int result = hw_module_find(argv[1], argv[3], argv[2], &module); result != 0) {
        std::fprintf(stderr, "hw_open: %s (%d)\n", hw_module_last_error(), result);
        status = 1;
    }
    for (int i = 4; status == 0 && i < argc; ++i) {
        device_header_t* device = nullptr;
        const int result = hw_module_open_device(&module, argv[i], &device);
        if (result != 0 || device == nullptr || device->tag != HW_DEVICE_TAG) {
            std::fprintf(stderr, "hw_open: %s: open \"%s\" failed (%d)\n", argv[3], argv[i], result);
            status = 1;
        } else {
            std::printf("%s (%s): opened \"%s\"\n", module.info->id, module.info->name, argv[i]);
            device->close(device);
        }
    }
    hw_module_unload(&module);
    simkernel::halt();
    return status;
}
