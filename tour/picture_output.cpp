/*
 * Writes RGBA pictures to PNG files through libpng's simplified write API, tells whether standard
 * output is a colour terminal, and draws pictures on such a terminal with half-block characters.
 * The inline drawing scales the picture down with nearest-neighbour sampling and packs two pixel
 * rows into each printed line, using the upper pixel as the foreground and the lower pixel as the
 * background.
 */
#include "picture_output.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool write_png(const std::string& path, const picture_t& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_image image;
    // The simplified API needs the png_image zeroed before the version and sizes are set, or stray
    // fields would be read.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.w;
    image.height = picture.h;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng derive it from the width and RGBA format, so picture.pixels
    // must hold w*h packed RGBA pixels.
    const bool written = png_image_write_to_stdio(&image, file, 0, picture.pixels.data(), 0, nullptr) != 0;
    if (!written) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
    // The file is closed even after a failed write, and true comes back only when both the write
    // and the close succeeded.
    return std::fclose(file) == 0 && written;
}

bool colour_terminal() {
    const char* term = std::getenv("TERM");
    // A TERM of "dumb", or no TERM at all, counts as colourless even on a terminal.
    return isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

void show_inline(FILE* out, const picture_t& picture, unsigned columns) {
    // The width is only ever shrunk to fit, never enlarged. For example, 640x480 with 80 columns
    // gives w=80 and h=480*80/640=60, which prints as 30 lines; the 64-bit products keep large
    // sizes from overflowing.
    const unsigned w = picture.w < columns ? picture.w : columns;
    if (w == 0 || picture.h == 0) return;
    const unsigned h = std::max<unsigned>(1, static_cast<unsigned>(uint64_t{picture.h} * w / picture.w));
    // Nearest-neighbour sampling: in that example, x=79 reads source column 79*640/80=632.
    const auto sample = [&](unsigned x, unsigned y) {
        return picture.at(static_cast<uint32_t>(uint64_t{x} * picture.w / w),
                          static_cast<uint32_t>(uint64_t{y} * picture.h / h));
    };
    for (unsigned y = 0; y < h; y += 2) {
        std::fprintf(out, "    ");
        for (unsigned x = 0; x < w; ++x) {
            const rgba_t upper = sample(x, y);
            // When h is odd, the last line has no lower row, so its background is opaque black.
            const rgba_t lower = y + 1 < h ? sample(x, y + 1) : rgba_t{0, 0, 0, 255};
            std::fprintf(out, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um\u2580", upper.r, upper.g, upper.b, lower.r,
                         lower.g, lower.b);
        }
        // The colours are reset at each line end so they do not bleed into later output.
        std::fprintf(out, "\x1b[0m\n");
    }
}
