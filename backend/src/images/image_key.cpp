#include "images/image_key.h"

namespace images {

void prepare_image_key(const platform::ShellHandle&, const std::filesystem::path&) {}

}  // namespace images
