#include "lib/spreadsheet/compound_file.h"

#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/charged.h"
#include "util/text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace lib::spreadsheet::detail {
namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9;
constexpr std::size_t kHeaderBytes = kCompoundHeaderBytes;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntryBytes = 128;
constexpr std::size_t kMiniSectorBytes = 64;

std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// What the header says of the file's layout, once it has been checked.
struct HeaderLayout {
    std::size_t sector_bytes = 0;
    std::size_t sector_count = 0;  // after the header; the last may be cut short
};

// Whether sector `id` lies whole inside a file of `file_size` bytes (only the
// last sector may be cut short).
bool whole_sector(std::uint64_t id, const HeaderLayout& layout, std::uint64_t file_size) {
    return id < layout.sector_count && (id + 2) * layout.sector_bytes <= file_size;
}

constexpr std::string_view kFatPastTheFile = "the compound file's FAT runs past the file";
constexpr std::string_view kFatSectorTwice = "the compound file's FAT names one of its sectors twice";

std::string chain_past_the_file(std::string_view what) {
    return "the sector chain of the compound file's " + std::string(what) + " runs past the file";
}

util::Result<HeaderLayout> read_header(std::string_view head, std::uint64_t file_size) {
    if (head.size() < kHeaderBytes || !is_compound_file(head))
        return util::make_error("not a binary workbook (bad compound file header)");
    const unsigned shift = le(head, 0x1E, 2), mini_shift = le(head, 0x20, 2);
    if ((shift != 9 && shift != 12) || mini_shift != 6)
        return damaged_workbook("the compound file header gives an unknown sector size");
    HeaderLayout layout;
    layout.sector_bytes = std::size_t{1} << shift;
    if (file_size <= layout.sector_bytes)
        return damaged_workbook("the compound file header is not followed by any sector");
    layout.sector_count =
        static_cast<std::size_t>((file_size - layout.sector_bytes + layout.sector_bytes - 1) / layout.sector_bytes);
    const std::uint32_t fat_count = le(head, 0x2C, 4);
    if (fat_count > layout.sector_count)
        return damaged_workbook("the compound file header counts more FAT sectors than the file holds");
    // A FAT that the header names whole (no DIFAT sector is needed) is judged here,
    // sector by sector as it is loaded, and so is where the directory begins.
    if (fat_count <= kHeaderFatEntries) {
        for (std::uint32_t i = 0; i < fat_count; ++i) {
            const std::uint32_t id = le(head, 0x4C + 4 * i, 4);
            if (!whole_sector(id, layout, file_size)) return damaged_workbook(kFatPastTheFile);
            for (std::uint32_t before = 0; before < i; ++before)
                if (le(head, 0x4C + 4 * before, 4) == id) return damaged_workbook(kFatSectorTwice);
        }
        const std::uint64_t fat_entries =
            std::min<std::uint64_t>(layout.sector_count, std::uint64_t{fat_count} * (layout.sector_bytes / 4));
        const std::uint32_t directory = le(head, 0x30, 4);
        if (directory <= kLastRegularSector && directory >= fat_entries)
            return damaged_workbook(chain_past_the_file("directory"));
    }
    return layout;
}

struct DirectoryEntry {
    std::string name;  // ASCII letters in small; other characters as '?'
    unsigned type = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

class CompoundFile {
public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    util::Status load() {
        UTIL_ASSIGN_OR_RETURN(const HeaderLayout layout, read_header(file_, file_.size()));
        sector_bytes_ = layout.sector_bytes;
        sector_count_ = layout.sector_count;
        UTIL_TRY(load_fat());
        UTIL_ASSIGN_OR_RETURN(auto directory, chain(le(file_, 0x30, 4), std::nullopt, "directory"));
        const std::string_view entries = directory.bytes;
        if (!reserve_charged(entries_, entries.size() / kDirectoryEntryBytes, entries_charge_)) return budget_refusal();
        for (std::size_t at = 0; at + kDirectoryEntryBytes <= entries.size(); at += kDirectoryEntryBytes)
            entries_.push_back(entry_at(entries.substr(at, kDirectoryEntryBytes)));
        return {};
    }

    const DirectoryEntry* find(std::string_view name) const {
        const std::string wanted = util::text::ascii_lower(name);
        for (const auto& entry : entries_)
            if (entry.type == 2 && entry.name == wanted) return &entry;
        return nullptr;
    }

    util::Result<CompoundBytes> content(const DirectoryEntry& entry) const {
        if (entry.size > file_.size()) return damaged_workbook("a stream of the compound file is larger than the file");
        if (entry.size >= le(file_, 0x38, 4)) return chain(entry.start, entry.size, "stream");
        // A small stream lives in the mini stream (the root entry's content), chained by the mini FAT.
        if (entries_.empty() || entries_.front().type != 5)
            return damaged_workbook("the compound file's directory has no root entry");
        const DirectoryEntry& root = entries_.front();
        UTIL_ASSIGN_OR_RETURN(auto mini_stream_read,
                              chain(root.start, std::min<std::uint64_t>(root.size, file_.size()), "mini stream"));
        UTIL_ASSIGN_OR_RETURN(auto mini_fat_read, chain(le(file_, 0x3C, 4), std::nullopt, "mini FAT"));
        const std::string_view mini_stream = mini_stream_read.bytes, mini_fat_bytes = mini_fat_read.bytes;
        std::vector<std::uint32_t> mini_fat;
        Charge mini_fat_charge;
        if (!reserve_charged(mini_fat, mini_fat_bytes.size() / 4, mini_fat_charge)) return budget_refusal();
        for (std::size_t i = 0; i < mini_fat_bytes.size() / 4; ++i) mini_fat.push_back(le(mini_fat_bytes, 4 * i, 4));
        const std::size_t mini_sectors = mini_stream.size() / kMiniSectorBytes;
        std::vector<bool> seen(std::min(mini_fat.size(), mini_sectors));
        CompoundBytes out;
        // Whole mini sectors are gathered, the last one cut to the stream's size at the end.
        if (!reserve_charged(out.bytes, static_cast<std::size_t>(entry.size) + kMiniSectorBytes, out.charge))
            return budget_refusal();
        for (std::uint32_t id = entry.start; out.bytes.size() < entry.size; id = mini_fat[id]) {
            if (id >= seen.size()) return damaged_workbook("a stream of the compound file runs past the mini stream");
            if (seen[id]) return damaged_workbook("the compound file's mini sector chain loops");
            seen[id] = true;
            out.bytes.append(mini_stream.substr(id * kMiniSectorBytes, kMiniSectorBytes));
        }
        out.bytes.resize(static_cast<std::size_t>(entry.size));
        return out;
    }

private:
    bool whole(std::uint32_t id) const { return whole_sector(id, {sector_bytes_, sector_count_}, file_.size()); }

    // The sector's bytes; the last sector of the file may be cut short.
    std::string_view sector(std::uint32_t id) const {
        const std::size_t offset = (static_cast<std::size_t>(id) + 1) * sector_bytes_;
        return file_.substr(offset, std::min(sector_bytes_, file_.size() - offset));
    }

    // The FAT's own sectors: 109 named in the header, the rest in a chain of DIFAT
    // sectors. Neither can name more sectors than the file holds, nor one twice.
    util::Status load_fat() {
        const std::uint32_t fat_count = le(file_, 0x2C, 4);  // within the file (read_header)
        std::vector<std::uint32_t> fat_sectors;
        Charge fat_sectors_charge;
        if (!reserve_charged(fat_sectors, fat_count, fat_sectors_charge)) return budget_refusal();
        for (std::size_t i = 0; i < kHeaderFatEntries && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(le(file_, 0x4C + 4 * i, 4));
        std::vector<bool> seen(sector_count_);
        for (std::uint32_t difat = le(file_, 0x44, 4); fat_sectors.size() < fat_count && difat <= kLastRegularSector;) {
            if (!whole(difat)) return damaged_workbook("the compound file's DIFAT runs past the file");
            if (seen[difat]) return damaged_workbook("the compound file's DIFAT chain loops");
            seen[difat] = true;
            const std::string_view bytes = sector(difat);
            for (std::size_t i = 0; i + 1 < sector_bytes_ / 4 && fat_sectors.size() < fat_count; ++i)
                fat_sectors.push_back(le(bytes, 4 * i, 4));
            difat = le(bytes, sector_bytes_ - 4, 4);
        }
        // Entries past the file's last sector could only lead outside it.
        if (!reserve_charged(fat_, std::min(sector_count_, fat_sectors.size() * (sector_bytes_ / 4)), fat_charge_))
            return budget_refusal();
        std::fill(seen.begin(), seen.end(), false);
        for (auto id : fat_sectors) {
            if (!whole(id)) return damaged_workbook(kFatPastTheFile);
            if (seen[id]) return damaged_workbook(kFatSectorTwice);
            seen[id] = true;
            const std::string_view bytes = sector(id);
            for (std::size_t i = 0; i < sector_bytes_ / 4 && fat_.size() < sector_count_; ++i)
                fat_.push_back(le(bytes, 4 * i, 4));
        }
        return {};
    }

    // A chain's sectors to its end (or to `size`, which the chain must reach);
    // each sector at most once.
    util::Result<CompoundBytes> chain(std::uint32_t start, std::optional<std::uint64_t> size,
                                      std::string_view what) const {
        CompoundBytes out;
        // A chain of known size is charged once, with room for the whole sectors that
        // hold it; one of unknown size grows as its sectors come.
        if (size && !reserve_charged(out.bytes, static_cast<std::size_t>(*size) + sector_bytes_, out.charge))
            return budget_refusal();
        std::vector<bool> seen(fat_.size());
        for (std::uint32_t id = start; !size || out.bytes.size() < *size; id = fat_[id]) {
            if (id > kLastRegularSector) {
                if (!size) break;
                return damaged_workbook("the sector chain of the compound file's " + std::string(what) +
                                        " ends before its size");
            }
            if (id >= fat_.size()) return damaged_workbook(chain_past_the_file(what));
            if (seen[id])
                return damaged_workbook("the sector chain of the compound file's " + std::string(what) + " loops");
            seen[id] = true;
            if (!reserve_charged(out.bytes, out.bytes.size() + sector_bytes_, out.charge)) return budget_refusal();
            out.bytes.append(sector(id));
        }
        if (size) out.bytes.resize(static_cast<std::size_t>(*size));
        return out;
    }

    DirectoryEntry entry_at(std::string_view bytes) const {
        DirectoryEntry entry;
        const std::size_t name_bytes = std::min<std::size_t>(le(bytes, 64, 2), 64);
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            const std::uint32_t unit = le(bytes, i, 2);
            if (unit == 0) break;
            entry.name += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        entry.name = util::text::ascii_lower(entry.name);
        entry.type = static_cast<unsigned char>(bytes[66]);
        entry.start = le(bytes, 116, 4);
        // Version 3 files keep only the low half of the size; writers leave anything in the high half.
        entry.size = le(bytes, 120, 4);
        if (sector_bytes_ != 512) entry.size |= std::uint64_t{le(bytes, 124, 4)} << 32;
        return entry;
    }

    std::string_view file_;
    std::size_t sector_bytes_ = 0;
    std::size_t sector_count_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<DirectoryEntry> entries_;
    Charge fat_charge_, entries_charge_;
};

}  // namespace

bool is_compound_file(std::string_view file) { return file.starts_with(kSignature); }

util::Status check_compound_header(std::string_view head, std::uint64_t file_size) {
    UTIL_TRY(read_header(head, file_size));
    return {};
}

util::Result<CompoundStream> read_compound_stream(std::string_view file,
                                                  std::initializer_list<std::string_view> names) {
    CompoundFile compound(file);
    UTIL_TRY(compound.load());
    for (auto name : names) {
        if (const DirectoryEntry* entry = compound.find(name)) {
            const BudgetPart reading(name);
            UTIL_ASSIGN_OR_RETURN(auto content, compound.content(*entry));
            return CompoundStream{name, std::move(content)};
        }
    }
    return util::make_error("the compound file holds no workbook");
}

}  // namespace lib::spreadsheet::detail
