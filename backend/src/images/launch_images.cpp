#include "images/launch_images.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "images/images.h"

namespace images {

bool is_launch_folder_name(std::string_view name) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);

    std::string folded;
    folded.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if (static_cast<unsigned char>(lowered[i]) == 0xC3 && i + 1 < lowered.size()) {
            switch (static_cast<unsigned char>(lowered[i + 1])) {
                case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4:  // à á â ã ä
                    folded += 'a';
                    ++i;
                    continue;
                case 0xA7:  // ç
                    folded += 'c';
                    ++i;
                    continue;
                default:
                    break;
            }
        }
        folded += lowered[i];
    }
    return folded == "lancamentos";
}

bool in_launch_folder(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        auto end = path.find_first_of("/\\", start);
        auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty() && is_launch_folder_name(piece)) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace images
