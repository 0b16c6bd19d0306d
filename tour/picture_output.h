// Showing the tour's pictures: as PNG files, and inline on a colour terminal as half-block characters.
#pragma once

#include <cstdio>
#include <string>

#include "blitmod/tests/picture.h"

// Writes the picture as an 8-bit RGBA PNG; false (with a message on standard error) when it could not.
bool write_png(const std::string& path, const picture_t& picture);

// True where standard output is a terminal that shows colours.
bool colour_terminal();

// Prints the picture scaled down to at most `columns` characters wide, two pixel rows a line ("▀" with
// the upper pixel as foreground and the lower as background, in 24-bit colour), each line indented.
void show_inline(FILE* out, const picture_t& picture, unsigned columns);
