// Operations of the copybit device that live outside its record-and-parameters file.
#pragma once

#include "copybit.h"

constexpr int COPYBIT_LOG_DEBUG = 3;
constexpr int COPYBIT_LOG_ERROR = 6;
constexpr const char* COPYBIT_TAG = "copybit";

int32_t stretch(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
                const blit_rect_t* dst_rect, const blit_rect_t* src_rect, const clip_region_t* region);
int32_t blit(blit_device_t* device, const copybit_image_t* dst, const copybit_image_t* src,
             const clip_region_t* region);

// convertYV12toYCrCb420SP for the driver, which reads the result's chroma rows w / 2 pairs apart as its
// luma rows are w bytes apart: the export packs only a padded source's picture columns, which would
// shift every chroma row after the first and leave the driver reading bytes nobody wrote, so here the
// padding columns are converted too, as the luma plane's already are.
int convert_yv12_whole_rows(const copybit_image_t* src, private_handle_t* dst);
