// Loads the copybit module through the platform loader and opens a device on the simulated frame
// buffer; helpers for images, clip regions and the requests the kernel received.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blitmod/copybit.h"
#include "blitmod/fb_blit.h"
#include "blitmod/tests/blit_support.h"
#include "platform/memalloc/memalloc_control.h"
#include "platform/testsupport/module_fixture.h"

// An image on a buffer from the graphics allocator.
struct image_t {
    // Zero-initialised, so any field not set below stays zero.
    copybit_image_t desc{};

    // Allocates with usage 0, sets the handle flags afterwards, and copies base from the handle;
    // the destructor frees the buffer.
    image_t(uint32_t w, uint32_t h, int32_t format, uint32_t handle_flags = 0) {
        EXPECT_EQ(alloc_buffer(&desc.handle, w, h, format, 0), 0);
        desc.handle->flags = handle_flags;
        desc.w = w;
        desc.h = h;
        desc.format = format;
        desc.base = desc.handle->base;
    }
    ~image_t() { free_buffer(desc.handle); }
    // Copying is deleted so that each buffer is freed exactly once.
    image_t(const image_t&) = delete;
    image_t& operator=(const image_t&) = delete;
};

class BlitTest : public ModuleTest {
protected:
    BlitTest() : ModuleTest(BLITMOD_PATH, "copybit") {}

    // Writes *device only on success, leaving it unchanged otherwise.
    int open_device(const char* name, blit_device_t** device) {
        device_header_t* header = nullptr;
        const int result = open_module_device(name, &header);
        if (result == 0) *device = reinterpret_cast<blit_device_t*>(header);
        return result;
    }

    // Opens lazily, once per test, then clears events and logs so that assertions see only what
    // follows the open.
    blit_device_t* device() {
        if (device_ == nullptr) {
            EXPECT_EQ(open_device("copybit", &device_), 0);
            simkernel::clear_events();
            orvane_log::clear_captured();
        }
        return device_;
    }

    // The rectangles are taken by value and their addresses are passed to the module.
    int stretch(const copybit_image_t& dst, const copybit_image_t& src, blit_rect_t dr, blit_rect_t sr,
                list_region_t& region) {
        blit_device_t* d = device();
        return d->stretch(d, &dst, &src, &dr, &sr, &region.region);
    }

    // Relies on the 21-word layout pinned in fb_blit.h.
    static fb_blit_req_t decode(const std::vector<uint32_t>& words) {
        fb_blit_req_t req;
        static_assert(sizeof(req) == 21 * sizeof(uint32_t));
        std::memcpy(&req, words.data(), sizeof(req));
        return req;
    }

    // Every request the kernel received, in order.
    static std::vector<fb_blit_req_t> requests() {
        // The lists are flattened, so batch boundaries are lost here; list_counts keeps them.
        std::vector<fb_blit_req_t> out;
        for (const auto& list : simkernel::blit_lists()) {
            for (const auto& words : list.requests) out.push_back(decode(words));
        }
        return out;
    }

    // One entry per ioctl list; for example, 14 placed pieces give {12, 2}.
    static std::vector<uint32_t> list_counts() {
        std::vector<uint32_t> counts;
        for (const auto& list : simkernel::blit_lists()) counts.push_back(list.count);
        return counts;
    }

    static std::vector<std::string> log_texts() {
        std::vector<std::string> texts;
        for (const auto& entry : orvane_log::captured()) texts.push_back(entry.text);
        return texts;
    }

    blit_device_t* device_ = nullptr;
};

// Lets EXPECT_EQ compare and print request rectangles.
inline bool operator==(const fb_blit_rect_t& a, const fb_blit_rect_t& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline std::ostream& operator<<(std::ostream& os, const fb_blit_rect_t& r) {
    return os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}
