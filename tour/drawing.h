// One drawing through a copybit device on the simulated frame buffer, shown as the tour and the shell's
// `hw` command show it: the request table with what the display controller made of each request, the
// source and the destination as PNG files, and the pictures inline on a colour terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "blitmod/copybit.h"

struct drawing_t {
    std::string name;  // file names: NAME-source.png, NAME-destination.png
    uint32_t src_w, src_h;
    int32_t src_format;  // RGBA 8888, RGBX 8888 (plane alpha needs a source without alpha) or YV12
    uint32_t dst_w, dst_h;
    blit_rect_t dst_rect;
    std::vector<blit_rect_t> clips;
    bool checkered_background;  // otherwise black
};

// A w x h image on a new buffer of the allocator; its handle is null when none was granted.
copybit_image_t image_on_buffer(uint32_t w, uint32_t h, int32_t format);

// The requests the frame-buffer driver received since the last clear, one a line.
void print_requests(FILE* out);

// Stretches the orientation picture (whole) onto the destination with the device's parameters as they
// are; returns the stretch's result, or -1 when a buffer or a file could not be made.
int draw_and_show(FILE* out, blit_device_t* device, const drawing_t& drawing, const std::string& picture_dir,
                  bool inline_pictures);
