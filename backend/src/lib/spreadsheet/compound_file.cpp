#include "lib/spreadsheet/compound_file.h"

#include "lib/spreadsheet/cells.h"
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
        const unsigned shift = le(file_, 0x1E, 2), mini_shift = le(file_, 0x20, 2);
        if ((shift != 9 && shift != 12) || mini_shift != 6)
            return damaged_workbook("the compound file header gives an unknown sector size");
        sector_bytes_ = std::size_t{1} << shift;
        if (file_.size() <= sector_bytes_)
            return damaged_workbook("the compound file header is not followed by any sector");
        sector_count_ = (file_.size() - sector_bytes_ + sector_bytes_ - 1) / sector_bytes_;
        UTIL_TRY(load_fat());
        UTIL_ASSIGN_OR_RETURN(auto directory, chain(le(file_, 0x30, 4), std::nullopt, "directory"));
        for (std::size_t at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes)
            entries_.push_back(entry_at(std::string_view(directory).substr(at, kDirectoryEntryBytes)));
        return {};
    }

    const DirectoryEntry* find(std::string_view name) const {
        const std::string wanted = util::text::ascii_lower(name);
        for (const auto& entry : entries_)
            if (entry.type == 2 && entry.name == wanted) return &entry;
        return nullptr;
    }

    util::Result<std::string> content(const DirectoryEntry& entry) const {
        if (entry.size > file_.size()) return damaged_workbook("a stream of the compound file is larger than the file");
        if (entry.size >= le(file_, 0x38, 4)) return chain(entry.start, entry.size, "stream");
        // A small stream lives in the mini stream (the root entry's content), chained by the mini FAT.
        if (entries_.empty() || entries_.front().type != 5)
            return damaged_workbook("the compound file's directory has no root entry");
        const DirectoryEntry& root = entries_.front();
        UTIL_ASSIGN_OR_RETURN(auto mini_stream,
                              chain(root.start, std::min<std::uint64_t>(root.size, file_.size()), "mini stream"));
        UTIL_ASSIGN_OR_RETURN(auto mini_fat_bytes, chain(le(file_, 0x3C, 4), std::nullopt, "mini FAT"));
        std::vector<std::uint32_t> mini_fat(mini_fat_bytes.size() / 4);
        for (std::size_t i = 0; i < mini_fat.size(); ++i) mini_fat[i] = le(mini_fat_bytes, 4 * i, 4);
        const std::size_t mini_sectors = mini_stream.size() / kMiniSectorBytes;
        std::vector<bool> seen(std::min(mini_fat.size(), mini_sectors));
        std::string out;
        for (std::uint32_t id = entry.start; out.size() < entry.size; id = mini_fat[id]) {
            if (id >= seen.size()) return damaged_workbook("a stream of the compound file runs past the mini stream");
            if (seen[id]) return damaged_workbook("the compound file's mini sector chain loops");
            seen[id] = true;
            out.append(std::string_view(mini_stream).substr(id * kMiniSectorBytes, kMiniSectorBytes));
        }
        out.resize(static_cast<std::size_t>(entry.size));
        return out;
    }

private:
    // The sector's bytes; the last sector of the file may be cut short.
    std::string_view sector(std::uint32_t id) const {
        const std::size_t offset = (static_cast<std::size_t>(id) + 1) * sector_bytes_;
        return file_.substr(offset, std::min(sector_bytes_, file_.size() - offset));
    }

    // The FAT's own sectors: 109 named in the header, the rest in a chain of DIFAT
    // sectors. Neither can name more sectors than the file holds, nor one twice.
    util::Status load_fat() {
        const std::uint32_t fat_count = le(file_, 0x2C, 4);
        if (fat_count > sector_count_)
            return damaged_workbook("the compound file header counts more FAT sectors than the file holds");
        std::vector<std::uint32_t> fat_sectors;
        for (std::size_t i = 0; i < kHeaderFatEntries && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(le(file_, 0x4C + 4 * i, 4));
        std::vector<bool> seen(sector_count_);
        for (std::uint32_t difat = le(file_, 0x44, 4); fat_sectors.size() < fat_count && difat <= kLastRegularSector;) {
            if (difat >= sector_count_ || sector(difat).size() < sector_bytes_)
                return damaged_workbook("the compound file's DIFAT runs past the file");
            if (seen[difat]) return damaged_workbook("the compound file's DIFAT chain loops");
            seen[difat] = true;
            const std::string_view bytes = sector(difat);
            for (std::size_t i = 0; i + 1 < sector_bytes_ / 4 && fat_sectors.size() < fat_count; ++i)
                fat_sectors.push_back(le(bytes, 4 * i, 4));
            difat = le(bytes, sector_bytes_ - 4, 4);
        }
        // Entries past the file's last sector could only lead outside it.
        fat_.reserve(std::min(sector_count_, fat_sectors.size() * (sector_bytes_ / 4)));
        std::fill(seen.begin(), seen.end(), false);
        for (auto id : fat_sectors) {
            if (id >= sector_count_ || sector(id).size() < sector_bytes_)
                return damaged_workbook("the compound file's FAT runs past the file");
            if (seen[id]) return damaged_workbook("the compound file's FAT names one of its sectors twice");
            seen[id] = true;
            const std::string_view bytes = sector(id);
            for (std::size_t i = 0; i < sector_bytes_ / 4 && fat_.size() < sector_count_; ++i)
                fat_.push_back(le(bytes, 4 * i, 4));
        }
        return {};
    }

    // A chain's sectors to its end (or to `size`, which the chain must reach);
    // each sector at most once.
    util::Result<std::string> chain(std::uint32_t start, std::optional<std::uint64_t> size,
                                    std::string_view what) const {
        std::string out;
        std::vector<bool> seen(fat_.size());
        for (std::uint32_t id = start; !size || out.size() < *size; id = fat_[id]) {
            if (id > kLastRegularSector) {
                if (!size) break;
                return damaged_workbook("the sector chain of the compound file's " + std::string(what) +
                                        " ends before its size");
            }
            if (id >= fat_.size())
                return damaged_workbook("the sector chain of the compound file's " + std::string(what) +
                                        " runs past the file");
            if (seen[id])
                return damaged_workbook("the sector chain of the compound file's " + std::string(what) + " loops");
            seen[id] = true;
            out.append(sector(id));
        }
        if (size) out.resize(static_cast<std::size_t>(*size));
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
};

}  // namespace

bool is_compound_file(std::string_view file) { return file.starts_with(kSignature); }

util::Status check_compound_header(std::string_view head) {
    if (head.size() < kHeaderBytes || !is_compound_file(head))
        return util::make_error("not a binary workbook (bad compound file header)");
    return {};
}

util::Result<std::string> read_compound_stream(std::string_view file, std::initializer_list<std::string_view> names) {
    UTIL_TRY(check_compound_header(file));
    CompoundFile compound(file);
    UTIL_TRY(compound.load());
    for (auto name : names)
        if (const DirectoryEntry* entry = compound.find(name)) return compound.content(*entry);
    return util::make_error("the compound file holds no workbook");
}

}  // namespace lib::spreadsheet::detail
