// The agent's whole start-up over arbitrary command lines. The system bus address points nowhere, so
// a command line that parses ends at "Can't get on system bus"; what matters is that no word makes
// the program crash, leak or hand libdbus text that would make it abort. The input is the words, split
// at NUL bytes.
#include <getopt.h>

#include <cstdlib>

#include "fuzz_input.h"

int agent_main(int argc, char** argv);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvane-fuzz-bus", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_t input(data, size);
    const std::vector<std::string> words = input.rest_as_words();
    std::string said = "agent";
    for (const std::string& word : words) said += " [" + word + "]";
    describe("%s", said.c_str());
    argument_vector_t args(words, "agent");
    optind = 0;  // a full reset of the option parser between runs
    const int status = agent_main(args.argc(), args.argv());
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
