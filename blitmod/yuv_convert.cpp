// Software conversions between YUV 4:2:0 plane layouts: the platform's (rows aligned to 16 bytes),
// the 2-D core's (rows aligned to 32 bytes), and YV12 to YCrCb 4:2:0 semi-planar.
#include <algorithm>
#include <cstring>

#include <orvane/log.h>

#include "blit_ops.h"
#include "yuv_rows.h"

namespace {

struct yuv_copy_params_t {
    int32_t row_length;
    int32_t rows;  // luma rows; the chroma plane has rows / 2
    int32_t src_stride;
    int32_t dst_stride;
    int32_t src_chroma_offset;
    int32_t dst_chroma_offset;
};

constexpr uint64_t CHROMA_PLANE_ALIGNMENT = 2048;
// The most bytes one conversion may span in either buffer: the copy description holds its byte counts
// in signed 32-bit fields. Sizes are computed in 64 bits first, so a caller's width or height near
// 2^32 is refused here instead of wrapping into a small count and then a huge copy.
constexpr uint64_t LARGEST_EXTENT = INT32_MAX;

uint64_t align16(uint64_t value) { return (value + 15u) & ~uint64_t{15}; }
uint64_t align32(uint64_t value) { return (value + 31u) & ~uint64_t{31}; }
uint64_t align_plane(uint64_t value) { return (value + CHROMA_PLANE_ALIGNMENT - 1) & ~(CHROMA_PLANE_ALIGNMENT - 1); }

bool fits_extent(const char* routine, uint32_t w, uint32_t h, uint64_t extent) {
    if (extent <= LARGEST_EXTENT) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: a %ux%u picture is too large to convert", routine, w, h);
    return false;
}

// The bytes a conversion touches must lie inside the buffer the handle describes: its size word, set by
// the allocator, is the only bound the caller's buffer carries. NEEDED has passed fits_extent already.
bool fits_buffer(const char* routine, const char* side, uint32_t w, uint32_t h, uint64_t needed,
                 const private_handle_t* handle) {
    if (needed <= handle->size) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG,
                       "%s: a %ux%u picture needs %u bytes of the %s buffer, which holds %u", routine, w, h,
                       static_cast<unsigned>(needed), side, handle->size);
    return false;
}

// How far rows of row_length bytes, `stride` apart, reach from the start of their plane at `offset`.
uint64_t rows_end(uint64_t offset, uint64_t rows, uint64_t stride, uint64_t row_length) {
    return rows == 0 ? 0 : offset + (rows - 1) * stride + row_length;
}

uint32_t address_word(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

// A buffer not mapped into this process has a handle but no address: refused, naming both addresses.
bool addresses_are_mapped(const char* routine, const void* src, const void* dst) {
    if (src != nullptr && dst != nullptr) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: invalid memory src_base = 0x%x dst_base=0x%x", routine,
                       address_word(src), address_word(dst));
    return false;
}

void copy_rows(const uint8_t* src, uint8_t* dst, int32_t rows, const yuv_copy_params_t& p) {
    // Rows that fill both strides exactly are one contiguous block on each side.
    if (p.src_stride == p.row_length && p.dst_stride == p.row_length && rows > 0) {
        copy_plane(dst, src, static_cast<size_t>(p.row_length) * static_cast<size_t>(rows));
        return;
    }
    for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(dst, src, static_cast<size_t>(p.row_length));
        src += p.src_stride;
        dst += p.dst_stride;
    }
}

int copy_source_to_destination(const uint8_t* src, uint8_t* dst, const yuv_copy_params_t& p) {
    if (!addresses_are_mapped("copy_source_to_destination", src, dst)) return -1;
    copy_rows(src, dst, p.rows, p);
    copy_rows(src + p.src_chroma_offset, dst + p.dst_chroma_offset, p.rows / 2, p);
    return 0;
}

// Both layout conversions: the picture's size and format come from `rhs`, the source strides from the
// caller; only the chroma plane placement depends on the format.
int convert_layout(const char* routine, private_handle_t* hnd, const copybit_image_t* rhs, uint64_t src_stride,
                   uint64_t dst_stride) {
    const uint64_t rows = rhs->h;
    uint64_t src_chroma = src_stride * rows;
    uint64_t dst_chroma = dst_stride * rows;
    switch (rhs->format) {
        case FORMAT_YCRCB_420_SP:
        case FORMAT_YCRCB_420_SP_ADRENO: break;
        case FORMAT_YCBCR_420_SP_TILED:
            src_chroma = align_plane(src_chroma);
            dst_chroma = align_plane(dst_chroma);
            break;
        default:
            __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: unsupported format (format=0x%x)", routine,
                               static_cast<unsigned>(rhs->format));
            return -1;
    }
    // Every row copies w bytes: source rows shorter than that would read the rows after them, and past
    // the end of the buffer on the last one.
    if (src_stride < rhs->w) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG,
                           "%s: source rows of %u bytes are shorter than the picture width %u", routine,
                           static_cast<unsigned>(src_stride), rhs->w);
        return -1;
    }
    if (!fits_extent(routine, rhs->w, rhs->h, src_chroma + src_stride * (rows / 2)) ||
        !fits_extent(routine, rhs->w, rhs->h, dst_chroma + dst_stride * (rows / 2))) {
        return -1;
    }
    const uint64_t w = rhs->w;
    const uint64_t src_needed =
        std::max(rows_end(0, rows, src_stride, w), rows_end(src_chroma, rows / 2, src_stride, w));
    const uint64_t dst_needed =
        std::max(rows_end(0, rows, dst_stride, w), rows_end(dst_chroma, rows / 2, dst_stride, w));
    if (!fits_buffer(routine, "source", rhs->w, rhs->h, src_needed, hnd) ||
        !fits_buffer(routine, "destination", rhs->w, rhs->h, dst_needed, rhs->handle)) {
        return -1;
    }
    yuv_copy_params_t p;
    p.row_length = static_cast<int32_t>(rhs->w);
    p.rows = static_cast<int32_t>(rhs->h);
    p.src_stride = static_cast<int32_t>(src_stride);
    p.dst_stride = static_cast<int32_t>(dst_stride);
    p.src_chroma_offset = static_cast<int32_t>(src_chroma);
    p.dst_chroma_offset = static_cast<int32_t>(dst_chroma);
    return copy_source_to_destination(static_cast<const uint8_t*>(hnd->base), static_cast<uint8_t*>(rhs->handle->base),
                                      p);
}

bool inputs_are_valid(const char* routine, const private_handle_t* hnd, const copybit_image_t* rhs) {
    if (hnd != nullptr && rhs != nullptr && rhs->handle != nullptr) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: invalid inputs hnd=%p rhs=%p", routine,
                       static_cast<const void*>(hnd), static_cast<const void*>(rhs));
    return false;
}

}  // namespace

int convert_yuv_orvane_to_yuv_q2x(private_handle_t* hnd, const copybit_image_t* rhs) {
    const char* routine = "convert_yuv_orvane_to_yuv_q2x";
    if (!inputs_are_valid(routine, hnd, rhs)) return -1;
    return convert_layout(routine, hnd, rhs, align16(hnd->width), align32(rhs->w));
}

int convert_yuv_q2x_to_yuv_orvane(private_handle_t* hnd, const copybit_image_t* rhs) {
    const char* routine = "convert_yuv_q2x_to_yuv_orvane";
    __orvane_log_print(COPYBIT_LOG_DEBUG, COPYBIT_TAG, "Enter %s", routine);
    if (!inputs_are_valid(routine, hnd, rhs)) return -1;
    return convert_layout(routine, hnd, rhs, align32(rhs->w), align16(rhs->w));
}

int convertYV12toYCrCb420SP(const copybit_image_t* src, private_handle_t* dst) {
    if (dst == nullptr || src == nullptr || src->handle == nullptr) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "Invalid handle");
        return -1;
    }
    const auto* s = static_cast<const uint8_t*>(src->handle->base);
    auto* d = static_cast<uint8_t*>(dst->base);
    if (!addresses_are_mapped("convertYV12toYCrCb420SP", s, d)) return -1;
    const uint32_t w = src->w;
    const uint32_t h = src->h;
    // A row_pad that leaves no picture columns describes no picture at all.
    if (src->row_pad >= w) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: row_pad %u leaves no picture in width %u",
                           "convertYV12toYCrCb420SP", src->row_pad, w);
        return -1;
    }
    const uint32_t picture_width = w - src->row_pad;
    const uint64_t chroma_stride = align16(w / 2);
    const uint64_t plane_size = (h * chroma_stride) / 2;
    const uint64_t luma_size = uint64_t{w} * h;
    // The result never spans more than the source: its chroma pairs are at most the samples of a plane.
    if (!fits_extent("convertYV12toYCrCb420SP", w, h, luma_size + 2 * plane_size)) return -1;
    // Every chroma sample is picture (one run of the whole planes), or only the first columns of each row.
    const bool whole_planes = chroma_stride == picture_width / 2;
    const uint64_t columns = picture_width / 2;
    const uint64_t src_needed =
        whole_planes ? luma_size + 2 * plane_size
                     : std::max(luma_size, rows_end(luma_size + plane_size, h / 2, chroma_stride, columns));
    const uint64_t dst_needed = luma_size + 2 * (whole_planes ? plane_size : uint64_t{h / 2} * columns);
    if (!fits_buffer("convertYV12toYCrCb420SP", "source", w, h, src_needed, src->handle) ||
        !fits_buffer("convertYV12toYCrCb420SP", "destination", w, h, dst_needed, dst)) {
        return -1;
    }
    const auto luma = static_cast<size_t>(luma_size);
    const auto plane = static_cast<size_t>(plane_size);
    const auto stride = static_cast<size_t>(chroma_stride);

    copy_plane(d, s, luma);
    const uint8_t* cr = s + luma;
    const uint8_t* cb = cr + plane;
    uint8_t* out = d + luma;
    if (whole_planes) {
        interleave_chroma_row(cr, cb, out, plane);
    } else {
        for (size_t row = 0; row < h / 2; ++row) {
            interleave_chroma_row(cr + row * stride, cb + row * stride, out, static_cast<size_t>(columns));
            out += 2 * columns;
        }
    }
    return 0;
}
