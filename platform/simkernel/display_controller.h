// The simulated display controller: carries out the requests of a blit list the frame-buffer driver
// has accepted, on the pixel memory of the graphics buffers they name.
#pragma once

#include <cstdint>
#include <string>

namespace simkernel {

// Draws one request (21 words, the driver's request layout) and returns what became of it: "drawn",
// or why it was not drawn. Never reads or writes outside the buffers the request names.
std::string draw_blit_request(const uint32_t* words);

}  // namespace simkernel
