// What other subsystems may use of the image store: the launch-folder rule,
// the product-code keys of a photograph's name, the rebuild of the `images`
// table, the product-code image map, printable copies of photographs and the
// image key; and what the commands call (reading a photograph for the page,
// linking a folder of photographs, the launches list).
#pragma once

#include "images/call_img.h"
#include "images/code_map.h"
#include "images/image_index.h"
#include "images/image_key.h"
#include "images/launch_images.h"
#include "images/print_copy.h"
