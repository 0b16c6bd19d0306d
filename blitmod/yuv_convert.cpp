// Software conversions between YUV 4:2:0 plane layouts: the platform's (rows aligned to 16 bytes),
// the 2-D core's (rows aligned to 32 bytes), and YV12 to YCrCb 4:2:0 semi-planar.
#include <cstring>

#include <orvane/log.h>

#include "blit_ops.h"
#include "yuv_rows.h"
#include "yuv_sizes.h"

namespace {

struct yuv_copy_params_t {
    int32_t row_length;
    int32_t rows;  // luma rows; the chroma plane has rows / 2
    int32_t src_stride;
    int32_t dst_stride;
    int32_t src_chroma_offset;
    int32_t dst_chroma_offset;
};

// The most bytes one conversion may span in either buffer: the copy description holds its byte counts
// in signed 32-bit fields.
constexpr uint32_t LARGEST_EXTENT = INT32_MAX;

bool fits_extent(const char* routine, uint32_t w, uint32_t h, byte_count_t extent) {
    if (within(extent, LARGEST_EXTENT)) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: a %ux%u picture is too large to convert", routine, w, h);
    return false;
}

// The bytes a conversion touches must lie inside the buffer the handle describes: its size word, set by
// the allocator, is the only bound the caller's buffer carries. NEEDED has passed fits_extent already.
bool fits_buffer(const char* routine, const char* side, uint32_t w, uint32_t h, byte_count_t needed,
                 const private_handle_t* handle) {
    if (within(needed, handle->size)) return true;
    __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG,
                       "%s: a %ux%u picture needs %u bytes of the %s buffer, which holds %u", routine, w, h,
                       static_cast<unsigned>(needed.value), side, handle->size);
    return false;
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
int convert_layout(const char* routine, private_handle_t* hnd, const copybit_image_t* rhs, byte_count_t src_stride,
                   byte_count_t dst_stride) {
    bool tiled = false;
    switch (rhs->format) {
        case FORMAT_YCRCB_420_SP:
        case FORMAT_YCRCB_420_SP_ADRENO: break;
        case FORMAT_YCBCR_420_SP_TILED: tiled = true; break;
        default:
            __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG, "%s: unsupported format (format=0x%x)", routine,
                               static_cast<unsigned>(rhs->format));
            return -1;
    }
    // Every row copies w bytes: source rows shorter than that would read the rows after them, and past
    // the end of the buffer on the last one.
    if (fits(src_stride) && src_stride.value < rhs->w) {
        __orvane_log_print(COPYBIT_LOG_ERROR, COPYBIT_TAG,
                           "%s: source rows of %u bytes are shorter than the picture width %u", routine,
                           static_cast<unsigned>(src_stride.value), rhs->w);
        return -1;
    }
    const two_plane_span_t src = two_plane_span(rhs->w, rhs->h, src_stride, tiled);
    const two_plane_span_t dst = two_plane_span(rhs->w, rhs->h, dst_stride, tiled);
    if (!fits_extent(routine, rhs->w, rhs->h, src.extent) || !fits_extent(routine, rhs->w, rhs->h, dst.extent) ||
        !fits_buffer(routine, "source", rhs->w, rhs->h, src.touched, hnd) ||
        !fits_buffer(routine, "destination", rhs->w, rhs->h, dst.touched, rhs->handle)) {
        return -1;
    }
    // Each extent holds a stride, a chroma offset and the row length, and is at most INT32_MAX.
    yuv_copy_params_t p;
    p.row_length = static_cast<int32_t>(rhs->w);
    p.rows = static_cast<int32_t>(rhs->h);
    p.src_stride = static_cast<int32_t>(src_stride.value);
    p.dst_stride = static_cast<int32_t>(dst_stride.value);
    p.src_chroma_offset = static_cast<int32_t>(src.chroma_offset.value);
    p.dst_chroma_offset = static_cast<int32_t>(dst.chroma_offset.value);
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
    return convert_layout(routine, hnd, rhs, align_up(byte_count(hnd->width), 16), align_up(byte_count(rhs->w), 32));
}

int convert_yuv_q2x_to_yuv_orvane(private_handle_t* hnd, const copybit_image_t* rhs) {
    const char* routine = "convert_yuv_q2x_to_yuv_orvane";
    __orvane_log_print(COPYBIT_LOG_DEBUG, COPYBIT_TAG, "Enter %s", routine);
    if (!inputs_are_valid(routine, hnd, rhs)) return -1;
    return convert_layout(routine, hnd, rhs, align_up(byte_count(rhs->w), 32), align_up(byte_count(rhs->w), 16));
}

namespace {

// With `whole_rows`, every sample of each chroma row is taken, padding columns too; otherwise only the
// picture's. Either way a row_pad that leaves no picture is refused.
int convert_yv12(const copybit_image_t* src, private_handle_t* dst, bool whole_rows) {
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
    const yv12_span_t span = yv12_span(w, h, whole_rows ? 0 : src->row_pad);
    // The extent holds every count below, and is at most INT32_MAX.
    if (!fits_extent("convertYV12toYCrCb420SP", w, h, span.extent) ||
        !fits_buffer("convertYV12toYCrCb420SP", "source", w, h, span.source, src->handle) ||
        !fits_buffer("convertYV12toYCrCb420SP", "destination", w, h, span.destination, dst)) {
        return -1;
    }
    const auto luma = static_cast<size_t>(span.luma.value);
    const auto plane = static_cast<size_t>(span.plane.value);
    const auto stride = static_cast<size_t>(span.chroma_stride.value);
    const auto columns = static_cast<size_t>(span.columns);

    copy_plane(d, s, luma);
    const uint8_t* cr = s + luma;
    const uint8_t* cb = cr + plane;
    uint8_t* out = d + luma;
    if (span.whole_planes) {
        interleave_chroma_row(cr, cb, out, plane);
    } else {
        for (size_t row = 0; row < h / 2; ++row) {
            interleave_chroma_row(cr + row * stride, cb + row * stride, out, columns);
            out += 2 * columns;
        }
    }
    return 0;
}

}  // namespace

int convertYV12toYCrCb420SP(const copybit_image_t* src, private_handle_t* dst) { return convert_yv12(src, dst, false); }

int convert_yv12_whole_rows(const copybit_image_t* src, private_handle_t* dst) { return convert_yv12(src, dst, true); }
