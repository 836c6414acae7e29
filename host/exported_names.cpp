/*
 * Lists the names a shared library exports by parsing the file itself, without loading it.
 * ReadExportedNames reads the whole file into memory and picks the ELF or PE parser by its first
 * bytes. Both parsers fetch headers and names through a bounds-checked reader whose empty
 * optionals mark anything outside the file, and turn these into a reason text. A library that
 * exports nothing is a success with no names, distinct from a failure.
 */
#include "host/exported_names.h"

#include <elf.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace corvane::host {
namespace {

// The file's bytes with reads that never leave them.
class Bytes {
public:
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}

    bool Has(std::uint64_t offset, std::uint64_t size) const {
        // Comparing with the remaining length avoids the overflow that offset + size could have.
        // With 100 bytes, offset 90 and size 20 fail as 20 > 10; the first test keeps the
        // subtraction from going below zero.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    template <typename Record>
    std::optional<Record> Read(std::uint64_t offset) const {
        if (!Has(offset, sizeof(Record))) return std::nullopt;
        Record record;
        // Copied rather than cast, because an offset taken from the file need not be aligned for
        // Record.
        std::memcpy(&record, bytes_.data() + offset, sizeof(Record));
        return record;
    }
    std::uint64_t size() const { return bytes_.size(); }
    // The zero-terminated text at the offset, which must end before `end`.
    std::optional<std::string_view> Text(std::uint64_t offset, std::uint64_t end) const {
        if (end > bytes_.size() || offset >= end) return std::nullopt;
        // The view points into bytes_, so it is valid only while this object lives.
        const std::string_view rest(bytes_.data() + offset, end - offset);
        const auto zero = rest.find('\0');
        if (zero == std::string_view::npos) return std::nullopt;
        return rest.substr(0, zero);
    }

private:
    std::string bytes_;
};

// Reasons are phrases that begin with a verb, such as "cannot be read"; new ones should read the
// same way.
ExportedNames Failed(std::string reason) { return {{}, std::move(reason)}; }

ExportedNames ElfNames(const Bytes& file) {
    const auto header = file.Read<Elf64_Ehdr>(0);
    if (!header || header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB) {
        return Failed("is not a 64-bit little-endian ELF file");
    }
    if (header->e_type != ET_DYN) return Failed("is not an ELF shared library");
    if (header->e_machine != EM_X86_64) return Failed("is built for another machine than x86-64");
    // The lookup below steps by sizeof(Elf64_Shdr), so a file with another entry size would be
    // read at wrong offsets.
    if (header->e_shentsize != sizeof(Elf64_Shdr)) return Failed("has no readable section headers");
    const auto section = [&](std::uint64_t index) {
        return index < header->e_shnum ? file.Read<Elf64_Shdr>(header->e_shoff + index * sizeof(Elf64_Shdr))
                                       : std::nullopt;
    };
    for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
        const auto symbols = section(i);
        if (!symbols) return Failed("has truncated section headers");
        if (symbols->sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol table, sh_link is the index of the section holding its names.
        const auto strings = section(symbols->sh_link);
        if (!strings || strings->sh_type != SHT_STRTAB || !file.Has(strings->sh_offset, strings->sh_size) ||
            !file.Has(symbols->sh_offset, symbols->sh_size)) {
            return Failed("has a truncated dynamic symbol table");
        }
        ExportedNames exported;
        // A tail shorter than one 24-byte entry is ignored: a size of 50 gives entries at 0 and
        // 24.
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
            // Used without a test because the whole table was checked against the file above, and
            // the loop condition keeps each entry inside the table.
            const auto symbol = file.Read<Elf64_Sym>(symbols->sh_offset + at);
            const unsigned binding = ELF64_ST_BIND(symbol->st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol->st_other);
            // Undefined symbols are imports, and local, hidden or internal ones cannot be linked
            // to from outside, so none of them count as exports.
            if (symbol->st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
                continue;
            }
            // The search ends with the string table, so an unterminated last name is refused
            // instead of running on into the next section.
            const auto name = file.Text(strings->sh_offset + symbol->st_name, strings->sh_offset + strings->sh_size);
            if (!name) return Failed("has a symbol name outside its string table");
            exported.names.emplace(*name);
        }
        return exported;
    }
    return Failed("has no dynamic symbol table");
}

// The PE layout of a 64-bit Windows DLL: the DOS header points to the PE
// signature, the COFF header and the PE32+ optional header follow, whose
// first data directory locates the export directory; its names are relative
// virtual addresses, placed in the file by the section table.
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kImageFileDll = 0x2000;

ExportedNames PeNames(const Bytes& file) {
    const auto peOffset = file.Read<std::uint32_t>(0x3C);
    if (!peOffset || file.Read<std::uint32_t>(*peOffset) != kPeSignature) return Failed("is not a Windows PE file");
    // Widened to 64 bits so that an offset near the 32-bit limit does not wrap in the sums that
    // follow.
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto machine = file.Read<std::uint16_t>(coff);
    const auto sectionCount = file.Read<std::uint16_t>(coff + 2);
    const auto optionalSize = file.Read<std::uint16_t>(coff + 16);
    const auto characteristics = file.Read<std::uint16_t>(coff + 18);
    const std::uint64_t optional = coff + 20;
    if (!machine || !sectionCount || !optionalSize || !characteristics || file.Read<std::uint16_t>(optional) != kPe32Plus) {
        return Failed("is not a 64-bit Windows PE file");
    }
    if ((*characteristics & kImageFileDll) == 0) return Failed("is not a Windows DLL");
    if (*machine != kMachineAmd64) return Failed("is built for another machine than x86-64");
    // The section table follows the optional header at its declared size. With the signature at
    // 0x80, coff is 0x84 and optional 0x98; a size of 0xF0 puts the sections at 0x188.
    const std::uint64_t sections = optional + *optionalSize;
    // Maps a relative virtual address to a file offset through the section holding it. A section
    // at 0x2000 with 0x400 raw bytes stored at 0x600 turns 0x2010 into 0x610. Addresses past the
    // raw size have no bytes in the file and give nothing.
    const auto fileOffset = [&](std::uint32_t rva) -> std::optional<std::uint64_t> {
        for (std::uint64_t i = 0; i < *sectionCount; ++i) {
            const std::uint64_t header = sections + i * 40;
            const auto virtualAddress = file.Read<std::uint32_t>(header + 12);
            const auto rawSize = file.Read<std::uint32_t>(header + 16);
            const auto rawOffset = file.Read<std::uint32_t>(header + 20);
            if (!virtualAddress || !rawSize || !rawOffset) return std::nullopt;
            if (rva >= *virtualAddress && rva - *virtualAddress < *rawSize) return std::uint64_t{*rawOffset} + (rva - *virtualAddress);
        }
        return std::nullopt;
    };
    const auto directoryCount = file.Read<std::uint32_t>(optional + 108);
    const auto exportRva = file.Read<std::uint32_t>(optional + 112);
    // The first directory entry takes 8 bytes from offset 112, so an optional header below 120
    // bytes cannot hold it.
    if (!directoryCount || !exportRva || *optionalSize < 120) return Failed("has a truncated optional header");
    ExportedNames exported;
    if (*directoryCount == 0 || *exportRva == 0) return exported;  // exports nothing
    const auto directory = fileOffset(*exportRva);
    // Offsets 24 and 32 of the export directory hold the number of names and the address of the
    // name table. A failed lookup passes along as an empty optional to the single check below.
    const auto nameCount = directory ? file.Read<std::uint32_t>(*directory + 24) : std::nullopt;
    const auto namesRva = directory ? file.Read<std::uint32_t>(*directory + 32) : std::nullopt;
    const auto names = namesRva ? fileOffset(*namesRva) : std::nullopt;
    if (!nameCount || !names) return Failed("has an export directory outside the file");
    // The count comes from the file and may be far too large, but the first entry that lies
    // outside the file ends the loop. Functions exported by ordinal alone have no entry here and
    // are not listed.
    for (std::uint64_t i = 0; i < *nameCount; ++i) {
        const auto nameRva = file.Read<std::uint32_t>(*names + 4 * i);
        const auto at = nameRva ? fileOffset(*nameRva) : std::nullopt;
        // PE names have no string table of their own to bound them, so the end of the file is the
        // limit.
        const auto name = at ? file.Text(*at, file.size()) : std::nullopt;
        if (!name) return Failed("has an exported name outside the file");
        exported.names.emplace(*name);
    }
    return exported;
}

}  // namespace

ExportedNames ReadExportedNames(const std::filesystem::path& library) {
    std::ifstream in(library, std::ios::binary);
    if (!in) return Failed("cannot be read");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes file(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // A file shorter than four bytes gives no magic and falls through to the last failure.
    const auto magic = file.Read<std::array<char, SELFMAG>>(0);
    if (magic && std::memcmp(magic->data(), ELFMAG, SELFMAG) == 0) return ElfNames(file);
    if (magic && std::memcmp(magic->data(), "MZ", 2) == 0) return PeNames(file);
    return Failed("is neither an ELF shared library nor a Windows DLL");
}

}  // namespace corvane::host
