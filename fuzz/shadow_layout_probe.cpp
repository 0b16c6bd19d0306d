// Whether this process was laid out where AddressSanitizer can keep its 32-bit shadow. On i386 the
// sanitizer takes [0x20000000, 0x40000000) for its shadow memory and the gap inside it. A file, the
// stack or the heap mapped there before the sanitizer starts is memory it will later treat as shadow:
// an emulator that loads a program's libraries or stack there makes the sanitizer stop on its own
// checks, at random, long after start-up. Built with the fuzzers' flags, so that it is loaded as they
// are. Prints every mapping in the way and exits with 1; exits with 0 when there is none.
#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint64_t SHADOW_BEGIN = 0x20000000;
constexpr uint64_t SHADOW_END = 0x40000000;

}  // namespace

int main() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        std::perror("/proc/self/maps");
        return 2;
    }
    int in_the_way = 0;
    char line[4096];
    while (std::fgets(line, sizeof(line), maps) != nullptr) {
        uint64_t begin = 0;
        uint64_t end = 0;
        char name[4096] = "";
        if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %*s %*s %*s %*s %4095s", &begin, &end, name) < 2) continue;
        // The sanitizer's own shadow is anonymous; anything with a name was put there by the loader.
        if (name[0] != '\0' && begin < SHADOW_END && end > SHADOW_BEGIN) {
            std::fputs(line, stdout);
            in_the_way = 1;
        }
    }
    std::fclose(maps);
    return in_the_way;
}
