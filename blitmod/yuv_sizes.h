// How many bytes of each buffer the YUV conversions reach, from the picture's numbers alone. Every
// count goes through checked steps, so a picture whose sizes pass 2^32 says so instead of wrapping
// into a small count that a buffer's size word would let through.
#pragma once

#include "checked_size.h"

constexpr uint32_t CHROMA_PLANE_ALIGNMENT = 2048;  // tiled pictures start their chroma plane on it

// The end of `rows` rows of `length` bytes, `stride` apart, starting at `offset`; nothing for no rows.
inline byte_count_t rows_end(byte_count_t offset, uint32_t rows, byte_count_t stride, byte_count_t length) {
    if (rows == 0) return byte_count(0);
    return offset + byte_count(rows - 1) * stride + length;
}

// One buffer of a two-plane picture w x h: h luma rows and h / 2 chroma rows, `stride` apart, of which
// a layout conversion copies w bytes each.
struct two_plane_span_t {
    byte_count_t chroma_offset;
    // To the end of the chroma plane's last row at the full stride: what the copy description's
    // 32-bit fields must be able to hold.
    byte_count_t extent;
    byte_count_t touched;  // to the end of the last byte the copy reads or writes
};

// Called for both buffers of a conversion: one copy of it, not two, in the module.
__attribute__((noinline)) inline two_plane_span_t two_plane_span(uint32_t w, uint32_t h, byte_count_t stride,
                                                                 bool tiled) {
    byte_count_t chroma_offset = stride * byte_count(h);
    if (tiled) chroma_offset = align_up(chroma_offset, CHROMA_PLANE_ALIGNMENT);
    const uint32_t chroma_rows = h / 2;
    return {chroma_offset, chroma_offset + stride * byte_count(chroma_rows),
            larger(rows_end(byte_count(0), h, stride, byte_count(w)),
                   rows_end(chroma_offset, chroma_rows, stride, byte_count(w)))};
}

// A YV12 source w x h with `row_pad` columns that are not picture (less than w), and the YCrCb 4:2:0
// semi-planar result: the same luma plane, then the picture's chroma samples as Cr,Cb pairs.
struct yv12_span_t {
    byte_count_t luma;           // w x h; the chroma starts there on both sides
    byte_count_t chroma_stride;  // align16(w / 2): from one source chroma row to the next
    byte_count_t plane;          // (h x chroma_stride) / 2: each source chroma plane
    uint32_t columns;            // picture samples in each chroma row
    bool whole_planes;           // every chroma sample is picture: the planes are taken whole
    byte_count_t extent;         // the whole source layout, luma and both chroma planes
    byte_count_t source;         // to the end of the last source byte read
    byte_count_t destination;    // to the end of the last destination byte written
};

inline yv12_span_t yv12_span(uint32_t w, uint32_t h, uint32_t row_pad) {
    yv12_span_t span;
    span.luma = byte_count(w) * byte_count(h);
    span.chroma_stride = align_up(byte_count(w / 2), 16);
    // The stride is even: h x (stride / 2) is the plane, and passes no limit the plane does not.
    span.plane = byte_count(h) * half(span.chroma_stride);
    span.columns = (w - row_pad) / 2;
    span.whole_planes = span.chroma_stride.value == span.columns;
    span.extent = span.luma + byte_count(2) * span.plane;
    const uint32_t chroma_rows = h / 2;
    if (span.whole_planes) {
        span.source = span.extent;
        span.destination = span.extent;
    } else {
        // The Cb plane's rows end last.
        span.source = larger(
            span.luma, rows_end(span.luma + span.plane, chroma_rows, span.chroma_stride, byte_count(span.columns)));
        span.destination = span.luma + byte_count(2) * byte_count(chroma_rows) * byte_count(span.columns);
    }
    return span;
}
