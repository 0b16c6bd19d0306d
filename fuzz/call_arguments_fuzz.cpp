// The call command's argument encoder over arbitrary word lists, and the parcel reader over arbitrary
// bytes. The first input byte picks which (odd: the reader); the words are the rest of the input, split
// at NUL bytes.
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "service/call_arguments.h"

namespace {

orvane::TextOutput& quiet_errors() {
    static orvane::TextOutput errors(open("/dev/null", O_WRONLY));
    return errors;
}

void encode_words(fuzz_input_t& input) {
    const std::vector<std::string> words = input.rest_as_words();
    std::string said = "encode the words";
    for (const std::string& word : words) said += " [" + word + "]";
    describe("%s", said.c_str());
    argument_vector_t args(words);
    int cursor = 1;
    orvane::Parcel data;
    data.writeInterfaceToken(orvane::String16("org.example.IFuzz"));
    const bool finished = encodeCallArguments(args.argc(), args.argv(), &cursor, &data, quiet_errors());
    if (cursor < 1 || cursor > args.argc() || (finished && cursor != args.argc())) __builtin_trap();
    if (data.dataSize() % 4 != 0) __builtin_trap();
}

void read_parcel(const uint8_t* bytes, size_t size) {
    describe("read a parcel of %zu bytes", size);
    orvane::Parcel parcel;
    parcel.setData(bytes, size);
    while (parcel.dataPosition() < parcel.dataSize()) {
        const size_t before = parcel.dataPosition();
        if (bytes[before % size] & 1) {
            parcel.readString16();
        } else {
            parcel.readInt32();
        }
        if (parcel.dataPosition() <= before || parcel.dataPosition() > parcel.dataSize()) __builtin_trap();
    }
    parcel.print(quiet_errors(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_input_t input(data + 1, size - 1);
    if (data[0] & 1) {
        read_parcel(data + 1, size - 1);
    } else {
        encode_words(input);
    }
    return 0;
}
