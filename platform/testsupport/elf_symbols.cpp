/*
 * Lists the names a shared object's dynamic symbol table defines with global or weak binding.
 * exported_symbols reads the whole file, checks the ELF magic, picks the 32- or 64-bit layout by
 * the class byte and hands the bytes to read_dynsym. It then strips linker boundary markers and,
 * in a coverage build, gcov runtime names.
 */
#include "elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// One walk serves both widths; only the struct types and the binding extractor differ. Each struct
// is memcpy'd out of the byte vector rather than pointed into, so no misaligned access occurs.
template <typename Ehdr, typename Shdr, typename Sym, unsigned char (*Bind)(unsigned char)>
std::set<std::string> read_dynsym(const std::vector<char>& file) {
    std::set<std::string> names;
    if (file.size() < sizeof(Ehdr)) return names;
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof(header));
    // The section table must exist and lie wholly inside the file, else the set stays empty.
    if (header.e_shoff == 0 || header.e_shoff + header.e_shnum * sizeof(Shdr) > file.size()) return names;
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Shdr));
    for (const Shdr& section : sections) {
        // A dynamic symbol table's sh_link indexes its string table; an index past the table skips
        // the section.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        const Shdr& strings = sections[section.sh_link];
        // Steps by whole entries only. The all-zero entry 0 is dropped by the undefined-section
        // check below.
        for (size_t offset = section.sh_offset; offset + sizeof(Sym) <= section.sh_offset + section.sh_size;
             offset += sizeof(Sym)) {
            Sym symbol;
            std::memcpy(&symbol, file.data() + offset, sizeof(symbol));
            const unsigned char binding = Bind(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (strings.sh_offset + symbol.st_name >= file.size()) continue;
            const std::string name(file.data() + strings.sh_offset + symbol.st_name);
            // AddressSanitizer's one-definition-rule markers are instrumentation, not exports.
            if (name.rfind("__odr_asan", 0) == 0) continue;
            names.insert(name);
        }
    }
    return names;
}

unsigned char bind32(unsigned char info) { return ELF32_ST_BIND(info); }
unsigned char bind64(unsigned char info) { return ELF64_ST_BIND(info); }

}  // namespace

std::set<std::string> exported_symbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Too short for the identification bytes or no ELF magic gives an empty set; a path that could
    // not be opened reads no bytes and lands here too.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
    // Any class byte other than 32-bit is read with the 64-bit layout.
    std::set<std::string> names = file[EI_CLASS] == ELFCLASS32
                                      ? read_dynsym<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, bind32>(file)
                                      : read_dynsym<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, bind64>(file);
    for (const char* marker :
         {"_init", "_fini", "_edata", "_end", "__bss_start", "__bss_start__", "__bss_end__", "_bss_end__", "__end__"}) {
        names.erase(marker);
    }
#if defined(ORVANE_COVERAGE)
    // A coverage build links the gcov runtime into every file, and its names show.
    for (auto name = names.begin(); name != names.end();) {
        name = name->rfind("__gcov", 0) == 0 || *name == "mangle_path" ? names.erase(name) : std::next(name);
    }
#endif
    return names;
}
