// The "copybit" hardware module: its record, the device on the frame buffer and its parameters.
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <orvane/log.h>

#include "blit_ops.h"

namespace {

// The frame buffer each opened device holds open read-write; failing to open it makes
// blit_module_open return the negated errno.
constexpr const char* FRAMEBUFFER_DEVICE = "/dev/graphics/fb0";
// Only a frame buffer whose fixed-info id starts with this prefix is accepted; any other makes the
// open fail with -EINVAL.
constexpr const char* FRAMEBUFFER_ID_PREFIX = "ovxfb";
// Plane alpha of a new device, and what COPYBIT_PLANE_ALPHA falls back to for a value outside 0 to
// 255.
constexpr uint8_t OPAQUE = 255;

// The cast holds because header is the first member of blit_device_t; the record was calloc'd by
// blit_module_open, so free releases it.
int32_t blit_device_close(device_header_t* header) {
    if (header != nullptr) {
        auto* device = reinterpret_cast<blit_device_t*>(header);
        close(device->fd);
        std::free(device);
    }
    return 0;
}

// Sets (1) or clears (0) one flag bit; other values leave it as it is.
void switch_flag(blit_device_t* device, uint32_t bit, int32_t value) {
    if (value == 1) device->flags |= bit;
    if (value == 0) device->flags &= ~bit;
}

void set_transform(blit_device_t* device, uint32_t transform) {
    // Replaces only the low three transform bits and keeps dither, blur and premultiplied: flags
    // 0x1D with transform 4 gives (0x1D & ~7) | 4 = 0x1C.
    device->flags = (device->flags & ~XFORM_BITS) | (transform & XFORM_BITS);
}

int32_t set_parameter(blit_device_t* device, int32_t name, int32_t value) {
    if (device == nullptr) return -EINVAL;
    switch (name) {
        case COPYBIT_ROTATION_DEG:
            // 180 degrees is both mirrors, and 270 is the 90-degree rotation plus both mirrors.
            switch (value) {
                case 0: set_transform(device, 0); break;
                case 90: set_transform(device, XFORM_ROT_90); break;
                case 180: set_transform(device, XFORM_MIRROR_H | XFORM_MIRROR_V); break;
                case 270: set_transform(device, XFORM_ROT_90 | XFORM_MIRROR_H | XFORM_MIRROR_V); break;
                default:
                    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Invalid value for COPYBIT_ROTATION_DEG");
                    return -EINVAL;
            }
            return 0;
        case COPYBIT_PLANE_ALPHA:
            // An out-of-range value is not an error: 300 or -1 both give 255.
            device->alpha = (value < 0 || value > 255) ? OPAQUE : static_cast<uint8_t>(value);
            return 0;
        case COPYBIT_DITHER: switch_flag(device, FLAG_DITHER, value); return 0;
        // Bits of the value above XFORM_BITS are dropped, so this cannot touch the other flags.
        case COPYBIT_TRANSFORM: set_transform(device, static_cast<uint32_t>(value)); return 0;
        case COPYBIT_BLUR: switch_flag(device, FLAG_BLUR, value); return 0;
        case COPYBIT_PREMULTIPLIED: switch_flag(device, FLAG_PREMULTIPLIED, value); return 0;
        default: return -EINVAL;
    }
}

// Answers to names 1 to 4: minification and magnification limits, scaling fraction bits, and the
// rotation step in degrees.
constexpr int32_t QUERY_ANSWERS[] = {4, 4, 32, 90};

int32_t get(blit_device_t* device, int32_t name) {
    // Checked before indexing the four answers: name 3 gives QUERY_ANSWERS[2], 32.
    if (device == nullptr || name < 1 || name > 4) return -EINVAL;
    return QUERY_ANSWERS[name - 1];
}

int32_t blit_module_open(const module_info_t* module, const char* /*name*/, device_header_t** out) {
    if (out == nullptr) return -EINVAL;
    // calloc zeroes flags, so a new device starts with no transform, dither, blur or premultiplied
    // set.
    auto* device = static_cast<blit_device_t*>(std::calloc(1, sizeof(blit_device_t)));
    if (device == nullptr) return -ENOMEM;
    device->header.tag = HW_DEVICE_TAG;
    device->header.version = 1;
    device->header.module = module;
    device->header.close = blit_device_close;
    device->set_parameter = set_parameter;
    device->get = get;
    device->blit = blit;
    device->stretch = stretch;
    device->alpha = OPAQUE;

    int result = 0;
    fb_fix_screeninfo info;
    // Not inherited by programs the host process starts: the device is this module's alone.
    device->fd = open(FRAMEBUFFER_DEVICE, O_RDWR | O_CLOEXEC);
    if (device->fd < 0) {
        result = -errno;
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Error opening frame buffer errno=%d (%s)", errno,
                           std::strerror(errno));
    } else if (ioctl(device->fd, FBIOGET_FSCREENINFO, &info) == -1) {
        result = -errno;
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Error executing ioctl for screen info");
    } else if (std::strncmp(info.id, FRAMEBUFFER_ID_PREFIX, std::strlen(FRAMEBUFFER_ID_PREFIX)) != 0) {
        result = -EINVAL;
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Error not ovx frame buffer");
    }
    // Any of the three failures goes through blit_device_close, which closes the descriptor and
    // frees the record before the error is returned.
    if (result != 0) {
        blit_device_close(&device->header);
        return result;
    }
    *out = &device->header;
    return 0;
}

const module_methods_t blit_module_methods = {blit_module_open};

}  // namespace

// The exported record the platform loader finds; its methods give open only.
HW_MODULE_EXPORT const module_info_t HMI = {
    HW_MODULE_TAG, 1, 0, "copybit", "ZRV OVX2 COPYBIT Module", "Norvik, Inc.", &blit_module_methods, nullptr, {},
};
