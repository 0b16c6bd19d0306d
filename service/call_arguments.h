// Encoding of the call command's typed argument items into the send parcel.
#pragma once

#include <orvane/binder.h>

// Writes the words from argv[*cursor] on as typed items into `data`, advancing *cursor past each word
// it consumes. True when every word was consumed; false after a message on `errors` when it stopped
// at a bad word (the items before it stay written).
bool encodeCallArguments(int argc, char** argv, int* cursor, orvane::Parcel* data, orvane::TextOutput& errors);

// libc's atoi as the phone's 32-bit C library computes it: white space, an optional sign and decimal
// digits; a value beyond the 32-bit range gives the nearest end of it (strtol where long has 32 bits),
// so a development machine's 64-bit long gives the same numbers as the phone.
int32_t atoi32(const char* text);

// A present text as a 16-bit string, an absent one as the integer -1.
void writeStringOrNull(orvane::Parcel* data, const char* text);
